#pragma once
// The decisions of face unlock that need no device: whether a scan may start and why not,
// whether the password may be typed, the armed session, one lock's scan budget, and the state of
// one scan that turns camera readings into a pass or a failure.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/App/InitialValues.h"
#include "core/FaceUnlock/FaceEmbedding.h"
#include "core/FaceUnlock/FaceLiveness.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"

namespace tolvin {

// All three must hold before this computer counts as being at its lock screen.
struct LockScreenEvidence {
    bool sessionSaysLocked = false;
    bool onConsole = false;
    bool sawLockNotification = false;
    bool atLockScreen() const { return sessionSaysLocked && onConsole && sawLockNotification; }
    friend bool operator==(const LockScreenEvidence&, const LockScreenEvidence&) = default;
};

struct FaceUnlockConditions {
    bool featureEnabled = false;
    bool sessionArmed = false;
    LockScreenEvidence lock;
    bool accessibilityTrusted = false;
    bool cameraAllowed = false;
    bool passwordStored = false;
    bool facesEnrolled = false;
    bool attemptsLeft = false;
    friend bool operator==(const FaceUnlockConditions&, const FaceUnlockConditions&) = default;
};

enum class FaceUnlockBlock {
    featureOff, noFaces, noPassword, noCamera, noAccessibility, notArmed, notAtLockScreen, attemptsUsed,
    noMatch, notLive, timedOut,
};

namespace FaceUnlockBlocks {
inline constexpr std::array<FaceUnlockBlock, 11> allCases{
    FaceUnlockBlock::featureOff,      FaceUnlockBlock::noFaces,  FaceUnlockBlock::noPassword,
    FaceUnlockBlock::noCamera,        FaceUnlockBlock::noAccessibility, FaceUnlockBlock::notArmed,
    FaceUnlockBlock::notAtLockScreen, FaceUnlockBlock::attemptsUsed,    FaceUnlockBlock::noMatch,
    FaceUnlockBlock::notLive,         FaceUnlockBlock::timedOut};
// The sentence the user sees.
std::string_view message(FaceUnlockBlock block);
}  // namespace FaceUnlockBlocks
std::string_view rawValue(FaceUnlockBlock block);
std::optional<FaceUnlockBlock> faceUnlockBlockFromRawValue(std::string_view raw);

namespace FaceUnlockGate {
// Every block that forbids starting a scan now, in the order whose first the user sees.
std::vector<FaceUnlockBlock> scanBlocks(const FaceUnlockConditions& conditions);
std::vector<FaceUnlockBlock> typeBlocks(const FaceUnlockConditions& conditions, const FaceMatchTally::Verdict& match,
                                        LivenessReport::Verdict liveness);
bool mayType(const FaceUnlockConditions& conditions, const FaceMatchTally::Verdict& match, LivenessReport::Verdict liveness);
}  // namespace FaceUnlockGate

enum class FaceUnlockSessionLength { oneHour = 1, fourHours = 4, eightHours = 8, oneDay = 24 };

namespace FaceUnlockSessionLengths {
inline constexpr std::array<FaceUnlockSessionLength, 4> allCases{
    FaceUnlockSessionLength::oneHour, FaceUnlockSessionLength::fourHours, FaceUnlockSessionLength::eightHours,
    FaceUnlockSessionLength::oneDay};
inline constexpr FaceUnlockSessionLength fallback = FaceUnlockSessionLength::eightHours;
double seconds(FaceUnlockSessionLength length);
std::string_view title(FaceUnlockSessionLength length);
}  // namespace FaceUnlockSessionLengths
inline int rawValue(FaceUnlockSessionLength length) { return static_cast<int>(length); }
std::optional<FaceUnlockSessionLength> faceUnlockSessionLengthFromRawValue(long long raw);

// The armed period during which face unlock may type the password.
struct FaceUnlockSession {
    explicit FaceUnlockSession(FaceUnlockSessionLength length) : length(length) {}

    std::optional<platform::Date> armedAt;
    std::optional<platform::Date> lastUse;  // absent: disarmed
    FaceUnlockSessionLength length;

    void arm(platform::Date now);
    // Pushes the lapse time on, only while the session holds: a lapsed session is not revived.
    void touch(platform::Date now);
    // A clock set back more than 60 s since the last use disarms.
    bool isArmed(platform::Date now) const;
    void end();
    std::optional<platform::Date> expiry() const;

    friend bool operator==(const FaceUnlockSession&, const FaceUnlockSession&) = default;
};

struct FaceUnlockLimits {
    int scansPerLock = 4;
    double scanTimeout = 6;
    double lockGrace = 5;
    double unlockConfirmTimeout = 4;
    double lockScanDelay = 0;
    double lockSettle = 0.75;

    static constexpr FaceUnlockLimits standard() { return {}; }
    // How long to wait before typing, given the seconds since the lock.
    double settleWait(double sinceLock) const;
    friend bool operator==(const FaceUnlockLimits&, const FaceUnlockLimits&) = default;
};

enum class FaceUnlockTrigger { locked, screenWake, systemWake, screenSaverEnded, pointerMoved, badgeClick };
namespace FaceUnlockTriggers {
inline constexpr std::array<FaceUnlockTrigger, 6> allCases{
    FaceUnlockTrigger::locked,           FaceUnlockTrigger::screenWake,   FaceUnlockTrigger::systemWake,
    FaceUnlockTrigger::screenSaverEnded, FaceUnlockTrigger::pointerMoved, FaceUnlockTrigger::badgeClick};
}  // namespace FaceUnlockTriggers
std::string_view rawValue(FaceUnlockTrigger trigger);
std::optional<FaceUnlockTrigger> faceUnlockTriggerFromRawValue(std::string_view raw);

// One lock's budget of scans.
struct FaceUnlockEpisode {
    FaceUnlockEpisode(platform::Date lockedAt, FaceUnlockLimits limits) : lockedAt(lockedAt), limits(limits) {}

    platform::Date lockedAt;
    FaceUnlockLimits limits;
    int scansStarted = InitialValues::FaceUnlockEpisode::scansStarted;
    bool typed = InitialValues::FaceUnlockEpisode::typed;
    bool scanning = InitialValues::FaceUnlockEpisode::scanning;

    bool attemptsLeft() const;
    bool mayScan(FaceUnlockTrigger trigger, platform::Date now) const;
    void beginScan();
    void endScan();
    // True once per lock: the password is typed at most once.
    bool claimTyping();

    friend bool operator==(const FaceUnlockEpisode&, const FaceUnlockEpisode&) = default;
};

// The running state of one scan; times are seconds since the scan began.
struct FaceScanRun {
    struct Outcome {
        enum class Kind { passed, failed, going };
        Kind kind = Kind::going;
        std::optional<platform::UUID> faceID;   // passed
        std::optional<FaceUnlockBlock> block;   // failed

        static Outcome passed(platform::UUID id) { return {Kind::passed, id, std::nullopt}; }
        static Outcome failed(FaceUnlockBlock b) { return {Kind::failed, std::nullopt, b}; }
        static Outcome going() { return {}; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    FaceScanRun(FaceMatchStrictness match, LivenessStrictness liveness, double timeout)
        : liveness(liveness), timeout(timeout), tally(match, 8) {}

    LivenessStrictness liveness;
    double timeout;
    FaceMatchTally tally;
    std::vector<LivenessSample> samples;
    std::optional<LivenessReport> report;
    static_assert(InitialValues::FaceScanRun::outcome == "going");
    Outcome outcome = Outcome::going();

    Outcome add(const std::optional<LivenessSample>& sample, const std::optional<FaceFrame>& frame, double time);
    Outcome expire(double time);

    friend bool operator==(const FaceScanRun&, const FaceScanRun&) = default;

private:
    void failIfTimedOut(double time);
};

}  // namespace tolvin
