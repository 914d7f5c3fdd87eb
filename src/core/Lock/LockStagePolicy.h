#pragma once
// When the lock stage is on screen, when it keeps the display awake, and when a paused song's
// grace runs out. Pure: the lock controller and the display-sleep keeper feed it and act on it.
#include <optional>

#include "platform/foundation/Date.h"

namespace tolvin {

struct LockStagePolicy {
    static constexpr double pauseGrace = 120;
    static constexpr double minimumBattery = 0.2;

    struct Inputs {
        bool featureActive = false;
        bool isLocked = false;
        bool isPlaying = false;
        bool hasTrack = false;
        std::optional<platform::Date> pausedSince;
        bool shownThisLock = false;
        bool operator==(const Inputs&) const = default;
    };

    static bool showsStage(const Inputs& inputs, platform::Date now);
    // An absent battery level, or power from an adapter, is never low.
    static bool keepsAwake(bool onStage, bool isPlaying, std::optional<platform::Date> pausedSince, platform::Date now,
                           bool onBattery, std::optional<double> batteryLevel);
    static std::optional<platform::Date> nextDeadline(std::optional<platform::Date> pausedSince, bool isPlaying);
};

}  // namespace tolvin
