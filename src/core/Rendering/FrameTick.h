#pragma once

namespace tolvin {

// One frame handed to a frame-clock subscriber. Times are seconds on the media clock;
// animations advance by these timestamps, never by 1 / maxFPS.
struct FrameTick {
    double timestamp = 0;
    double targetTimestamp = 0;
    // The rate this subscriber is paced at for this tick (never above the link's rate).
    int maxFPS = 0;

    friend bool operator==(const FrameTick&, const FrameTick&) = default;
};

}  // namespace tolvin
