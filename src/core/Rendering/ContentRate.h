#pragma once
#include <limits>

#include "core/Rendering/FrameMotion.h"

namespace tolvin {

// Chooses a surface's frame rate from how much its content moves: `full` while it moves
// (and for `hold` seconds after), `calm` while it is still.
struct ContentRate {
    int full = 60;
    int calm = 60;
    double calmPoints = 1.25;
    double calmFade = 0.08;
    double hold = 0.12;

    ContentRate(int full_, int calm_) : full(full_), calm(calm_ < full_ ? calm_ : full_) {}

    double busyUntil() const { return busyUntil_; }
    bool isBusy(const FrameMotion& motion, double over) const;
    int rate(const FrameMotion& motion, double over, double at);
    int rate(double at) const { return at < busyUntil_ ? full : calm; }
    void wake(double at);

    friend bool operator==(const ContentRate&, const ContentRate&) = default;

private:
    double busyUntil_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tolvin
