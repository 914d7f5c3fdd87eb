/*
 * Binds the controller's questions and requests to the login session, the X11 keyboard, the camera
 * permission and the password check. One keyboard handle is opened up front and shared by the
 * trust, key press and pointer functions, while the session is looked up afresh on each call.
 * Where a service is absent, each function has its own answer for that.
 */
#include "app/FaceUnlock/FaceUnlockController.h"
#include "platform/camera/Camera.h"
#include "platform/keyboard/KeyInjector.h"
#include "platform/security/PasswordCheck.h"
#include "platform/session/LoginSession.h"

namespace tolvin {

FaceUnlockSystem FaceUnlockSystem::live() {
    // Opened now so that the key presses of a whole scan are seen; null without X11.
    auto keyboard = platform::KeyInjector::open();
    FaceUnlockSystem s;
    // Without a session this reads as not locked, and onConsole below as not active.
    s.sessionIsLocked = [] {
        auto session = platform::LoginSession::shared();
        return session && session->isLocked();
    };
    s.onConsole = [] {
        auto session = platform::LoginSession::shared();
        return session && session->isActive();
    };
    // Settled when live() runs: after a failed open it stays false until live() is called again.
    s.accessibilityTrusted = [keyboard] { return keyboard != nullptr; };
    s.cameraAuthorized = [] { return platform::CameraSource::authorization() == platform::CameraAuthorization::authorized; };
    s.cameraDenied = [] { return platform::CameraSource::authorization() == platform::CameraAuthorization::denied; };
    s.watchKeyPresses = [keyboard](bool on) {
        if (keyboard) keyboard->watchKeyPresses(on);
    };
    s.secondsSinceLastKeyPress = [keyboard]() -> std::optional<double> {
        // Without the X input extension no key press can be ruled out: count one as just now.
        return keyboard ? keyboard->secondsSinceLastKeyPress() : std::optional<double>(0.0);
    };
    s.unlockSession = [] {
        if (auto session = platform::LoginSession::shared()) session->unlock();
    };
    s.makeKeys = [] { return KeystrokeTyper::systemKeys(); };
    // Only an accepted result counts; any other outcome of the check reads as false.
    s.isLoginPassword = [](const UnlockSecret& secret) {
        const auto bytes = secret.bytes();
        return platform::PasswordCheck::verify(platform::PasswordCheck::currentUser(), bytes.data(), bytes.size()) ==
               platform::PasswordCheck::Result::accepted;
    };
    s.pointer = [keyboard]() -> std::optional<std::pair<int, int>> {
        return keyboard ? keyboard->pointerPosition() : std::nullopt;
    };
    return s;
}

}  // namespace tolvin
