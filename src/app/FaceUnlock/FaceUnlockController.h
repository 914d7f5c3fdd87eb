#pragma once
// Face unlock's orchestrator: one scan at a time at the lock screen, from its trigger through the
// camera's readings to the typed password and the confirmed unlock; and around it the armed
// session, the saved password, the faces, the permissions and the setup hints. Main thread; the
// camera's callbacks come from its queue and hop back here, tagged with their scan's number.
//
// Made only by make(), which takes the shipping flag (the program passes
// FaceUnlockAvailability::isShipping, tests pass true); nothing else makes one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FaceUnlock/FaceReading.h"
#include "app/FaceUnlock/FaceUnlockSettings.h"
#include "app/FaceUnlock/FaceVault.h"
#include "app/FaceUnlock/KeystrokeTyper.h"
#include "core/FaceUnlock/FaceEnrollment.h"
#include "core/FaceUnlock/FaceScanTiming.h"
#include "core/FaceUnlock/FaceUnlockGate.h"
#include "core/FaceUnlock/FaceUnlockSetup.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/session/LoginSession.h"

namespace tolvin {

// What the controller reads of and asks from the system; live() wires logind, X11 and PAM, tests
// give their own.
struct FaceUnlockSystem {
    std::function<bool()> sessionIsLocked;          // our session's LockedHint
    std::function<bool()> onConsole;                // our session is the active one
    std::function<bool()> accessibilityTrusted;     // synthetic keys can be posted
    std::function<bool()> cameraAuthorized;
    std::function<bool()> cameraDenied;
    // Key presses are heard only between watchKeyPresses(true) at a scan's start and (false)
    // once typing was decided.
    std::function<void(bool)> watchKeyPresses;
    std::function<std::optional<double>()> secondsSinceLastKeyPress;
    std::function<void()> unlockSession;            // asks logind to unlock our session
    std::function<std::shared_ptr<KeystrokeTyper::Keys>()> makeKeys;
    // Whether the text is the user's login password; called off the main thread.
    std::function<bool(const UnlockSecret&)> isLoginPassword;
    // The pointer's position on screen, read while locked; absent when unknown.
    std::function<std::optional<std::pair<int, int>>()> pointer;

    static FaceUnlockSystem live();
};

class FaceUnlockController : public std::enable_shared_from_this<FaceUnlockController> {
public:
    struct Phase {
        enum class Kind { failed, blocked, idle, ready, scanning, typing };
        Kind kind = Kind::idle;
        std::string text;  // failed, blocked
        static Phase failed(std::string t) { return {Kind::failed, std::move(t)}; }
        static Phase blocked(std::string t) { return {Kind::blocked, std::move(t)}; }
        static Phase idle() { return {}; }
        static Phase ready() { return {Kind::ready, {}}; }
        static Phase scanning() { return {Kind::scanning, {}}; }
        static Phase typing() { return {Kind::typing, {}}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };
    struct EnrollmentStatus {
        std::string prompt;
        double progress = 0;
        std::optional<std::string> hint;
        bool finished = false;
        std::optional<std::string> problem;
        friend bool operator==(const EnrollmentStatus&, const EnrollmentStatus&) = default;
    };
    struct FrameTiming {
        double at = 0, analysis = 0, embed = 0;
        friend bool operator==(const FrameTiming&, const FrameTiming&) = default;
    };

    static inline const char* const cameraUnavailable = "Face recognition is not available on this computer.";

    static std::shared_ptr<FaceUnlockController> make(std::shared_ptr<FaceUnlockSettings> settings,
                                                      std::shared_ptr<FaceVault> vault,
                                                      std::shared_ptr<FaceCameraSource> camera,
                                                      std::shared_ptr<FeatureRegistry> features, FaceUnlockLimits limits,
                                                      FaceUnlockSystem system, bool shipping);
    // The live controller, if one exists.
    static std::shared_ptr<FaceUnlockController> current();

    ~FaceUnlockController();

    // Observable state.
    const Phase& phase() const { return phase_.get(); }
    bool isLocked() const { return isLocked_.get(); }
    const std::optional<platform::Date>& armedUntil() const { return armedUntil_.get(); }
    bool accessibilityTrusted() const { return accessibilityTrusted_.get(); }
    bool cameraAllowed() const { return cameraAllowed_.get(); }
    bool cameraDenied() const { return cameraDenied_.get(); }
    const std::optional<EnrollmentStatus>& enrollment() const { return enrollment_.get(); }
    const std::optional<std::string>& notice() const { return notice_.get(); }
    bool busy() const { return busy_.get(); }
    bool sessionLapsed() const { return sessionLapsed_.get(); }

    bool isArmed() const;
    bool passwordSaved() const;
    bool hasFaces() const;
    FaceUnlockReadiness setup() const;
    LockScreenEvidence lockEvidence() const;
    FaceUnlockConditions conditions() const;
    FaceUnlockSettings& settings() { return *settings_; }
    FaceVault& vault() { return *vault_; }
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    const std::shared_ptr<FaceCameraSource>& camera() const { return camera_; }
    // Made with shipping on (the settings window shows the page only for such a controller).
    bool shipping() const { return shipping_; }
    const FaceUnlockSession& session() const { return session_; }
    const std::optional<FaceUnlockEpisode>& episode() const { return episode_; }
    bool isScanning() const { return run_.has_value(); }
    bool typingPending() const { return typingPending_; }
    const FaceScanTiming& timing() const { return timing_; }

    // The scan road.
    void scan(FaceUnlockTrigger trigger);
    void endScan(const std::optional<std::string>& reason);

    // Lock wiring: the lock monitor's flag, logind's wake, the screen saver's end.
    void lockChanged(bool locked);
    // Follows our logind session: LockedHint, read afresh on each announced change, and the
    // machine waking (PrepareForSleep(false)), while the controller lives.
    void watchSession(std::shared_ptr<platform::LoginSession> session);
    void systemWoke();
    void screenSaverEnded();

    // Arming, password, faces.
    platform::Task<std::optional<std::string>> savePassword(std::shared_ptr<UnlockSecret> secret);
    platform::Task<void> removeFace(platform::UUID id);
    platform::Task<void> arm();
    // Enrolling a face needs the camera, a face model and the enrolment driver: none of them is
    // in this build, so the status says why nothing starts.
    platform::Task<void> enroll();
    void disarm(bool lapsed);
    void scheduleExpiry();
    void refreshPermissions();
    void requestAccessibility();
    void cancelEnrollment();
    void clearNotice() { notice_.set(std::nullopt); }
    void applySessionLength(FaceUnlockSessionLength length);

    // Pure helpers.
    static std::optional<FaceFrame> frame(const FaceReading& reading, const std::vector<EnrolledFace>& faces);
    static std::string names(const std::vector<FaceUnlockBlock>& blocks);
    static std::string summary(const FaceScanRun& run);
    static std::string describe(const std::exception_ptr& error, const std::string& doing);

    // Shown at the lock screen while setup is missing; the badge listens (absent: none drawn yet).
    std::function<void(bool wanted)> onBadge;

    // Watching for tests.
    platform::Observable<Phase>& phaseObservable() { return phase_; }
    platform::Observable<std::optional<EnrollmentStatus>>& enrollmentObservable() { return enrollment_; }
    platform::Observable<bool>& busyObservable() { return busy_; }

private:
    FaceUnlockController(std::shared_ptr<FaceUnlockSettings> settings, std::shared_ptr<FaceVault> vault,
                         std::shared_ptr<FaceCameraSource> camera, std::shared_ptr<FeatureRegistry> features,
                         FaceUnlockLimits limits, FaceUnlockSystem system, bool shipping);

    bool active() const;
    bool present() const;
    double mediaNow() const { return clock_->mediaTime(); }
    platform::Date now() const { return clock_->now(); }
    void note(const std::string& text);
    void showBadge();
    void showSetupHint(bool force, std::optional<FaceUnlockTrigger> trigger);
    void take(const std::optional<LivenessSample>& sample, const std::optional<FaceFrame>& frame, int faceCount,
              double time, FrameTiming timing, int scan);
    void finish(const FaceScanRun::Outcome& outcome, int scan);
    void expireScan(int scan);
    platform::Task<void> typePassword(FaceMatchTally::Verdict match, LivenessReport::Verdict liveness,
                                      platform::Date scanStart, int scan);
    platform::Task<FaceVaultBox::Key> setupKey(std::string reason);
    void logTiming(int scan);
    void watchKeys(bool on) {
        if (system_.watchKeyPresses) system_.watchKeyPresses(on);
    }
    void startPointerWatch();
    void stopPointerWatch();

    std::shared_ptr<FaceUnlockSettings> settings_;
    std::shared_ptr<FaceVault> vault_;
    std::shared_ptr<FaceCameraSource> camera_;
    std::shared_ptr<FeatureRegistry> features_;
    FaceUnlockLimits limits_;
    FaceUnlockSystem system_;
    bool shipping_;
    std::shared_ptr<platform::Clock> clock_;

    platform::Observable<Phase> phase_{Phase::idle()};
    platform::Observable<bool> isLocked_{false};
    platform::Observable<std::optional<platform::Date>> armedUntil_{std::nullopt};
    platform::Observable<bool> accessibilityTrusted_{false};
    platform::Observable<bool> cameraAllowed_{false};
    platform::Observable<bool> cameraDenied_{false};
    platform::Observable<std::optional<EnrollmentStatus>> enrollment_{std::nullopt};
    platform::Observable<std::optional<std::string>> notice_{std::nullopt};
    platform::Observable<bool> busy_{false};
    platform::Observable<bool> sessionLapsed_{false};

    std::optional<FaceVaultBox::Key> key_;
    std::vector<EnrolledFace> faces_;
    FaceUnlockSession session_;
    std::optional<FaceUnlockEpisode> episode_;
    std::optional<FaceScanRun> run_;
    platform::Date scanStartedAt_;
    double scanClock_ = 0;
    std::optional<double> lockClock_;
    FaceScanTiming timing_;
    int scanID_ = 0;
    platform::TaskHandle scanTimer_, expiryTimer_, lockScanTask_, hintTimer_, enrollTimer_;
    std::shared_ptr<platform::Timer> pointerWatch_;
    std::unique_ptr<platform::LoginSession::Watch> sessionWatch_;
    std::optional<std::pair<int, int>> lastPointer_;
    bool sawLockNotification_ = false;
    std::optional<FaceEnrollment> enrolling_;
    std::string enrollingName_;
    platform::Date hintShownAt_ = platform::Date::distantPast();
    bool typingPending_ = false;
    std::optional<std::string> lastNote_;
};

}  // namespace tolvin
