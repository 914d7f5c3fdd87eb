#pragma once
// The players' own volume (0 … 100) as scripts read and write it, and the bookkeeping of one
// lowering of the music while the timer's alarm rings ("timer.ducking").
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/Media/PlayerScripts.h"
#include "platform/foundation/Data.h"

namespace tolvin {

// Player identifier -> volume level.
using PlayerLevels = std::map<std::string, std::int64_t>;

namespace PlayerVolumeScripts {
// What a read script answers for a player that is not running.
inline constexpr std::int64_t notRunning = -1;
PlayerScript read(PlayerApp app);
// The level is held to 0 … 100 in the text.
PlayerScript write(PlayerApp app, std::int64_t level);
}  // namespace PlayerVolumeScripts

struct AlarmDucking {
    // The part of its level a player keeps while the alarm rings.
    static constexpr double share = 0.25;

    PlayerLevels saved;  // the levels from before the alarm; empty when nothing is lowered

    AlarmDucking() = default;
    explicit AlarmDucking(PlayerLevels saved) : saved(std::move(saved)) {}

    bool isDucked() const { return !saved.empty(); }
    // Saves the positive levels just read and returns the lowered ones to set; a second begin
    // while ducked returns nothing and keeps the first levels.
    PlayerLevels begin(const PlayerLevels& levels);
    // The levels to give back; forgets them.
    PlayerLevels end();
    // Held to 0 … 100, × 0.25, rounded half away from zero: 80 -> 20, 1 -> 0.
    static std::int64_t ducked(std::int64_t level);

    std::optional<platform::Data> encoded() const;
    // Anything but {"saved": {id: integer, ...}} is the empty value.
    static AlarmDucking decode(const std::optional<platform::Data>& bytes);

    friend bool operator==(const AlarmDucking&, const AlarmDucking&) = default;
};

}  // namespace tolvin
