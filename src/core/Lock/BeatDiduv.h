#pragma once
// What the beat detector feeds the animated surfaces: the last beat, its strength and the
// recent loudness, and the energy that the breathing of the flowing gradient follows.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tolvin {

struct BeatDiduv {
    static constexpr double decay = 0.26;        // the kick's time constant, seconds
    static constexpr double liveFor = 2.5;       // how long after a beat the music counts as live
    static constexpr double handover = 1.5;      // the fade from live back to idle
    static constexpr double breathPeriod = 7;    // the idle breathing period

    double lastBeat = -std::numeric_limits<double>::infinity();  // media time of the last beat
    std::optional<double> lastAdvance;                           // none until the pulse has moved on
    double strength = 0;
    double level = 0;
    double travel = 0;

    void beat(double at, double strength) {
        lastBeat = at;
        this->strength = std::isnan(strength) ? 0.0 : std::clamp(strength, 0.0, 1.0);
    }
    // Fast rise, slow fall per reading; the time is not used.
    void hear(double level, double /*at*/) {
        const double x = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
        this->level += (x > this->level ? 0.35 : 0.08) * (x - this->level);
    }

    double kick(double at) const {
        const double d = at - lastBeat;
        return std::isfinite(d) && d >= 0 ? strength * std::exp(-d / decay) : 0.0;
    }
    // Full for 2.5 s after a beat, then down to 0 at 4 s.
    double live(double at) const {
        const double d = at - lastBeat;
        return std::isfinite(d) ? std::clamp(1 - (d - liveFor) / handover, 0.0, 1.0) : 0.0;
    }
    static double breath(double at) {
        constexpr double twoPi = 6.283185307179586;
        return 0.5 - 0.5 * std::cos(twoPi * at / breathPeriod);
    }
    // 0...1: a slow idle swell, replaced by the loudness while beats are recent.
    double energy(double at) const {
        const double l = live(at);
        const double idle = 0.15 + 0.25 * breath(at);
        return idle * (1 - l) + l * std::min(0.9 * level + 0.25, 1.0);
    }

    bool operator==(const BeatDiduv&) const = default;
};

}  // namespace tolvin
