#pragma once
// Shared decisions of the lyrics surfaces: when desktop lyrics show, and
// whether the lock screen opens on the lyrics step.
#include <optional>

#include "platform/foundation/Date.h"

namespace tolvin {

struct DesktopLyricsPolicy {
    static constexpr double pauseGrace = 10;

    struct Inputs {
        bool enabled = false;
        bool featureActive = false;
        bool isLocked = false;
        bool hasTimedLyrics = false;
        bool isPlaying = false;
        std::optional<platform::Date> pausedSince;

        bool operator==(const Inputs&) const = default;
    };

    static bool shows(const Inputs& inputs, platform::Date now);
    // When shows() may turn false on its own: pausedSince + pauseGrace while paused.
    static std::optional<platform::Date> nextDeadline(const Inputs& inputs);
};

struct LockLyricsChoice {
    static bool showsLyrics(bool available, bool openOnLock, bool toggled) { return available && (openOnLock != toggled); }
};

}  // namespace tolvin
