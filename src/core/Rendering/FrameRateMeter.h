#pragma once
#include <deque>

namespace tolvin {

// Frames per second over a sliding window of ticks.
class FrameRateMeter {
public:
    // A window of zero or less is taken as 1 s (only 1 s is used).
    explicit FrameRateMeter(double window) : window_(window > 0 ? window : 1.0) {}

    void tick(double at) {
        ticks_.push_back(at);
        trim(at);
    }
    double fps(double now) {
        trim(now);
        return static_cast<double>(ticks_.size()) / window_;
    }
    double window() const { return window_; }

private:
    void trim(double now) {
        while (!ticks_.empty() && !(now - ticks_.front() < window_)) ticks_.pop_front();
    }
    std::deque<double> ticks_;
    double window_;
};

}  // namespace tolvin
