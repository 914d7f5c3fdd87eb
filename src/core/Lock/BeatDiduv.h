#pragma once
// What the beat detector feeds the animated surfaces: the last beat, its strength and the
// recent loudness, and the energy that the breathing of the flowing gradient follows.
#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvin {

struct BeatDiduv {
    double lastBeat = -std::numeric_limits<double>::infinity();  // media time of the last beat
    double strength = 0;
    double level = 0;

    // 0...1: a slow idle swell, replaced by the loudness while beats are recent.
    double energy(double t) const {
        constexpr double twoPi = 6.283185307179586;
        double d = t - lastBeat;
        double live = std::isfinite(d) ? std::clamp(1 - (d - 2.5) / 1.5, 0.0, 1.0) : 0.0;
        double idle = 0.15 + 0.25 * (0.5 - 0.5 * std::cos(twoPi * t / 7));
        return idle * (1 - live) + live * std::min(0.9 * level + 0.25, 1.0);
    }

    bool operator==(const BeatDiduv&) const = default;
};

}  // namespace tolvin
