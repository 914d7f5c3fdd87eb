#pragma once
// Face unlock's page of the settings window, over one controller made with shipping on: the
// feature switch behind its risk alert, the four setup steps (each opening the setup sheet), the
// faces, the saved login password, the permissions, arming, the checks and erasing everything.
// The page holds no state of the feature; every action is a call on the controller. While face
// unlock does not ship, the window shows FaceUnlockComingSoon instead.
#include <memory>
#include <optional>
#include <string>

#include "app/FaceUnlock/FaceUnlockController.h"
#include "platform/ui/View.h"

namespace tolvin {

namespace FaceUnlockPageText {
inline constexpr const char* heroSummary = "Types your password at the lock screen when it sees you.";
inline constexpr const char* keyringFootnote =
    "The key that opens your faces and password is in your login keyring. Vantor asks for your password before "
    "reading it; other programs you run can read it while the keyring is unlocked.";
inline constexpr const char* protectedFootnote =
    "The key that opens your faces and password is in a store this computer guards itself, and it asks for your "
    "password before giving it out.";
inline constexpr const char* eraseFootnote =
    "Faces are found with dlib's face detector and 68-point landmark model. No face recognition model is installed on "
    "this computer.";
inline constexpr const char* pausedReady = "Paused. Arm it with your password; quitting Vantor pauses it too.";
inline constexpr const char* passwordPrompt = "This computer's login password";
inline constexpr const char* scanOnLockTitle = "Scan when this computer locks";
inline constexpr const char* busySave = "Type your login password first.";

// "Lock this computer to try it.", or "Armed until <time>. Lock this computer to try it.".
std::string readyText(const std::optional<platform::Date>& armedUntil);
// "Working until <time> unless used again." while armed, else why it is paused.
std::string armedText(FaceUnlockController& controller);
// The arming section's footnote from where the vault key lives (a keyring search each call).
std::optional<std::string> keyFootnote(const FaceVault& vault);
}  // namespace FaceUnlockPageText

// The announcing card while face unlock is held back: "Face Unlock", "Coming soon", a switch
// that is off and cannot be turned on; the jump target of "face.switch".
platform::ui::View FaceUnlockComingSoon();
// The tile that starts each setup row: the step's number, or a check mark once done.
platform::ui::View SetupStepTile(int number, bool done, double size = 22);
platform::ui::View FaceUnlockPage(std::shared_ptr<FaceUnlockController> controller);

}  // namespace tolvin
