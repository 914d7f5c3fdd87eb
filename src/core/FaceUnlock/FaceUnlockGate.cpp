/*
 * Decides whether a scan may start, whether typing may follow it, and how long a confirmation
 * lasts. The gate functions list what stands in the way, the session tracks the time since its
 * last use, and the episode counts scans and allows typing once. A scan run feeds samples and
 * frames to the liveness judge and the match tally until it passes, fails or times out. An episode
 * expects mayScan before beginScan, and endScan before the next scan.
 */
#include "core/FaceUnlock/FaceUnlockGate.h"
#include "core/FaceUnlock/RawValues.h"

#include <cmath>

namespace tolvin {

namespace FaceUnlockBlocks {
std::string_view message(FaceUnlockBlock block) {
    switch (block) {
        case FaceUnlockBlock::featureOff: return "Face Unlock is off";
        case FaceUnlockBlock::noFaces: return "No face is set up";
        case FaceUnlockBlock::noPassword: return "Your password is not saved";
        case FaceUnlockBlock::noCamera: return "Camera access is off";
        case FaceUnlockBlock::noAccessibility: return "Accessibility access is off";
        case FaceUnlockBlock::notArmed: return "Face Unlock is paused until you confirm with your password";
        case FaceUnlockBlock::notAtLockScreen: return "This computer is not at its lock screen";
        case FaceUnlockBlock::attemptsUsed: return "No tries left for this lock";
        case FaceUnlockBlock::noMatch: return "Face not recognised";
        case FaceUnlockBlock::notLive: return "Blink or move your head a little";
        case FaceUnlockBlock::timedOut: return "Face Unlock timed out";
    }
    return "";
}
}  // namespace FaceUnlockBlocks

std::string_view rawValue(FaceUnlockBlock block) {
    switch (block) {
        case FaceUnlockBlock::featureOff: return "featureOff";
        case FaceUnlockBlock::noFaces: return "noFaces";
        case FaceUnlockBlock::noPassword: return "noPassword";
        case FaceUnlockBlock::noCamera: return "noCamera";
        case FaceUnlockBlock::noAccessibility: return "noAccessibility";
        case FaceUnlockBlock::notArmed: return "notArmed";
        case FaceUnlockBlock::notAtLockScreen: return "notAtLockScreen";
        case FaceUnlockBlock::attemptsUsed: return "attemptsUsed";
        case FaceUnlockBlock::noMatch: return "noMatch";
        case FaceUnlockBlock::notLive: return "notLive";
        case FaceUnlockBlock::timedOut: return "timedOut";
    }
    return "";
}

std::optional<FaceUnlockBlock> faceUnlockBlockFromRawValue(std::string_view raw) {
    return faceunlock::caseWithRawValue(FaceUnlockBlocks::allCases, raw);
}

namespace FaceUnlockGate {
std::vector<FaceUnlockBlock> scanBlocks(const FaceUnlockConditions& c) {
    // Collects every unmet condition instead of stopping at the first, in this fixed order; an
    // empty list means the scan may start.
    std::vector<FaceUnlockBlock> blocks;
    if (!c.featureEnabled) blocks.push_back(FaceUnlockBlock::featureOff);
    if (!c.facesEnrolled) blocks.push_back(FaceUnlockBlock::noFaces);
    if (!c.passwordStored) blocks.push_back(FaceUnlockBlock::noPassword);
    if (!c.cameraAllowed) blocks.push_back(FaceUnlockBlock::noCamera);
    if (!c.accessibilityTrusted) blocks.push_back(FaceUnlockBlock::noAccessibility);
    if (!c.sessionArmed) blocks.push_back(FaceUnlockBlock::notArmed);
    if (!c.lock.atLockScreen()) blocks.push_back(FaceUnlockBlock::notAtLockScreen);
    if (!c.attemptsLeft) blocks.push_back(FaceUnlockBlock::attemptsUsed);
    return blocks;
}

std::vector<FaceUnlockBlock> typeBlocks(const FaceUnlockConditions& c, const FaceMatchTally::Verdict& match,
                                        LivenessReport::Verdict liveness) {
    // The scan's conditions are tested again, so one that was lost while scanning also stops the
    // typing, provided the caller passes current conditions.
    auto blocks = scanBlocks(c);
    if (match.kind != FaceMatchTally::Verdict::Kind::recognised) blocks.push_back(FaceUnlockBlock::noMatch);
    if (liveness != LivenessReport::Verdict::live) blocks.push_back(FaceUnlockBlock::notLive);
    return blocks;
}

bool mayType(const FaceUnlockConditions& c, const FaceMatchTally::Verdict& match, LivenessReport::Verdict liveness) {
    return typeBlocks(c, match, liveness).empty();
}
}  // namespace FaceUnlockGate

namespace FaceUnlockSessionLengths {
// The raw value counts hours: 4 gives 14400 seconds.
double seconds(FaceUnlockSessionLength length) { return rawValue(length) * 3600.0; }
std::string_view title(FaceUnlockSessionLength length) {
    switch (length) {
        case FaceUnlockSessionLength::oneHour: return "1 hour";
        case FaceUnlockSessionLength::fourHours: return "4 hours";
        case FaceUnlockSessionLength::eightHours: return "8 hours";
        case FaceUnlockSessionLength::oneDay: return "24 hours";
    }
    return "";
}
}  // namespace FaceUnlockSessionLengths

std::optional<FaceUnlockSessionLength> faceUnlockSessionLengthFromRawValue(long long raw) {
    return faceunlock::caseWithRawValue(FaceUnlockSessionLengths::allCases, raw);
}

void FaceUnlockSession::arm(platform::Date now) {
    armedAt = now;
    lastUse = now;
}

// The window runs from the last use, not from `armedAt`, with both ends included. A last use up to
// 60 s in the future is tolerated, as after a small clock correction; a larger step back disarms.
// For a one-hour length and a last use at 10:00, it is armed from 9:59 to 11:00.
bool FaceUnlockSession::isArmed(platform::Date now) const {
    if (!lastUse) return false;
    const double since = now - *lastUse;
    // Written so that a date that is not a number fails both tests.
    return since <= FaceUnlockSessionLengths::seconds(length) && since >= -60;
}

void FaceUnlockSession::touch(platform::Date now) {
    // Extends a running session only; once it has lapsed, arm() is needed to start again.
    if (isArmed(now)) lastUse = now;
}

void FaceUnlockSession::end() {
    armedAt.reset();
    lastUse.reset();
}

std::optional<platform::Date> FaceUnlockSession::expiry() const {
    if (!lastUse) return std::nullopt;
    // Reports the end of the window even when that moment has passed; isArmed tells whether it
    // still holds.
    return *lastUse + FaceUnlockSessionLengths::seconds(length);
}

double FaceUnlockLimits::settleWait(double sinceLock) const {
    const double wait = lockSettle - sinceLock;
    // The part of lockSettle still to run: if it were 1.0, a call 0.4 s after the lock would
    // return 0.6. Later calls, and NaN, give 0.
    return wait >= 0 ? wait : 0;
}

std::string_view rawValue(FaceUnlockTrigger trigger) {
    switch (trigger) {
        case FaceUnlockTrigger::locked: return "locked";
        case FaceUnlockTrigger::screenWake: return "screenWake";
        case FaceUnlockTrigger::systemWake: return "systemWake";
        case FaceUnlockTrigger::screenSaverEnded: return "screenSaverEnded";
        case FaceUnlockTrigger::pointerMoved: return "pointerMoved";
        case FaceUnlockTrigger::badgeClick: return "badgeClick";
    }
    return "";
}

std::optional<FaceUnlockTrigger> faceUnlockTriggerFromRawValue(std::string_view raw) {
    return faceunlock::caseWithRawValue(FaceUnlockTriggers::allCases, raw);
}

// Unlike mayScan this ignores a scan in progress, so the last permitted scan already makes it
// false while running.
bool FaceUnlockEpisode::attemptsLeft() const { return !typed && scansStarted < limits.scansPerLock; }

bool FaceUnlockEpisode::mayScan(FaceUnlockTrigger trigger, platform::Date now) const {
    if (typed || scansStarted >= limits.scansPerLock || scanning) return false;
    // Pointer movement alone has to wait out lockGrace, since the hand that locked the computer
    // may still be moving; the other triggers count at once.
    if (trigger != FaceUnlockTrigger::pointerMoved) return true;
    return now - lockedAt >= limits.lockGrace;
}

void FaceUnlockEpisode::beginScan() {
    // Counted at the start, so a scan that is broken off still uses up a try. The limit is not
    // checked here.
    ++scansStarted;
    scanning = true;
}

void FaceUnlockEpisode::endScan() { scanning = false; }

bool FaceUnlockEpisode::claimTyping() {
    // Only the first call gets true. The flag also makes mayScan and attemptsLeft false for the
    // rest of the episode.
    if (typed) return false;
    typed = true;
    return true;
}

void FaceScanRun::failIfTimedOut(double time) {
    // A NaN time never counts as timed out.
    if (!(time >= timeout)) return;
    const auto verdict = tally.verdict();
    // Names the most useful reason: a recognised face lacked only liveness, misses mean a face
    // that did not match, and otherwise there was too little to judge.
    if (verdict.kind == FaceMatchTally::Verdict::Kind::recognised)
        outcome = Outcome::failed(FaceUnlockBlock::notLive);
    else if (tally.misses > 0)
        outcome = Outcome::failed(FaceUnlockBlock::noMatch);
    else
        outcome = Outcome::failed(FaceUnlockBlock::timedOut);
}

FaceScanRun::Outcome FaceScanRun::add(const std::optional<LivenessSample>& sample, const std::optional<FaceFrame>& frame,
                                      double time) {
    // A finished run keeps its outcome; later samples and frames are not even recorded.
    if (outcome.kind != Outcome::Kind::going) return outcome;
    if (sample) samples.push_back(*sample);
    if (frame) tally.add(*frame);
    // Judged afresh over all samples so far, because blinks and spreads need the whole history.
    report = LivenessJudge::judge(samples, liveness);
    const auto verdict = tally.verdict();
    // A stranger ends the run at once, without waiting for liveness or the timeout.
    if (verdict.kind == FaceMatchTally::Verdict::Kind::stranger) {
        outcome = Outcome::failed(FaceUnlockBlock::noMatch);
        return outcome;
    }
    // Tested before the timeout, so a frame that completes both proofs passes even if it arrives
    // late. Dereferencing `faceID` relies on a recognised verdict carrying one.
    if (verdict.kind == FaceMatchTally::Verdict::Kind::recognised && report->verdict == LivenessReport::Verdict::live) {
        outcome = Outcome::passed(*verdict.faceID);
        return outcome;
    }
    failIfTimedOut(time);
    return outcome;
}

FaceScanRun::Outcome FaceScanRun::expire(double time) {
    // Applies the timeout without a new frame, so a run can end even when the camera delivers
    // nothing.
    if (outcome.kind == Outcome::Kind::going) failIfTimedOut(time);
    return outcome;
}

}  // namespace tolvin
