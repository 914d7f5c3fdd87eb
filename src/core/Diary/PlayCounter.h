#pragma once
// Decides when a song the user listens to counts as played: half of it, at most four minutes,
// of time actually heard while the player said it was playing. One play per listen.
#include <optional>
#include <string>

#include "core/Media/PlaybackModel.h"
#include "platform/foundation/Date.h"

namespace tolvin {

class PlayCounter {
public:
    static constexpr double minimumLength = 30;
    static constexpr double longTrackThreshold = 240;
    static constexpr double restartWindow = 5;
    static constexpr double restartJump = 10;

    struct Play {
        Track track;
        platform::Date startedAt;
        platform::Date countedAt;
        double heard = 0;
        bool operator==(const Play&) const = default;
    };

    struct Listen {
        Track track;
        platform::Date startedAt;
        double heard = 0;
        bool counted = false;
        bool playing = false;
        double position = 0;
        platform::Date at;
    };

    // The listening a track of this length needs; none when it never counts (under 30 s).
    static std::optional<double> threshold(double duration);

    double heardSoFar() const { return listen ? listen->heard : 0; }
    std::optional<std::string> currentTrackID() const;

    std::optional<Play> observe(const std::optional<PlaybackSnapshot>& snapshot);
    std::optional<Play> advance(platform::Date date) { return credit(date); }

    std::optional<Listen> listen;

private:
    std::optional<Play> credit(std::optional<platform::Date> until);
};

}  // namespace tolvin
