#include "core/Lock/LockStagePolicy.h"

namespace tolvin {

namespace {
// A pause that began after `now` (a clock set back) still counts as inside the grace.
bool inGrace(platform::Date pausedSince, platform::Date now) { return now - pausedSince < LockStagePolicy::pauseGrace; }
}  // namespace

bool LockStagePolicy::showsStage(const Inputs& in, platform::Date now) {
    if (!in.featureActive || !in.isLocked || !in.hasTrack) return false;
    if (in.isPlaying) return true;
    // A paused song never brings the stage up; it only keeps one shown during this lock.
    if (!in.shownThisLock || !in.pausedSince) return false;
    return inGrace(*in.pausedSince, now);
}

bool LockStagePolicy::keepsAwake(bool onStage, bool isPlaying, std::optional<platform::Date> pausedSince,
                                 platform::Date now, bool onBattery, std::optional<double> batteryLevel) {
    if (!onStage) return false;
    if (onBattery && batteryLevel && *batteryLevel < minimumBattery) return false;
    if (isPlaying) return true;
    if (!pausedSince) return false;
    return inGrace(*pausedSince, now);
}

std::optional<platform::Date> LockStagePolicy::nextDeadline(std::optional<platform::Date> pausedSince, bool isPlaying) {
    if (isPlaying || !pausedSince) return std::nullopt;
    return *pausedSince + pauseGrace;
}

}  // namespace tolvin
