#pragma once
// What the lyrics service needs of the now-playing service: the current
// reading, and the one hook that receives every merged reading on the main
// thread (absent when nothing plays).
#include <functional>
#include <optional>

#include "core/Media/PlaybackModel.h"

namespace tolvin {

class NowPlayingReadings {
public:
    using Hook = std::function<void(const std::optional<PlaybackSnapshot>&)>;
    virtual ~NowPlayingReadings() = default;

    virtual std::optional<PlaybackSnapshot> current() const = 0;
    // Replaces any earlier hook; an empty hook removes it.
    virtual void setOnReading(Hook hook) = 0;
};

}  // namespace tolvin
