#pragma once
// A row of level bars that move with the beat pulse: each bar has its own seeded character
// (how hard it answers a kick, how fast it rises and falls, its idle sway), so the same seed
// and count always give the same bars; the levels are stepped once per frame.
#include <cstdint>
#include <limits>
#include <vector>

#include "core/App/InitialValues.h"
#include "core/Lock/BeatDiduv.h"

namespace tolvin {

struct BeatBars {
    static constexpr int minCount = 24;
    static constexpr int maxCount = 40;
    static constexpr double idleCeiling = 0.12;  // no bar rises above this without a live beat

    struct Bar {
        double gain = 0;     // how strongly the bar answers a kick
        double attack = 0;   // time constant while rising, seconds
        double release = 0;  // time constant while falling
        double base = 0;     // resting height
        double sway = 0;     // idle swing amplitude
        double rate = 0;     // idle swing frequency, Hz
        double phase = 0;    // radians
        bool operator==(const Bar&) const = default;
    };

    // The pulse as the bars see it at one moment.
    struct Drive {
        double kick = 0;
        double energy = 0;
        double live = 0;
        double lastBeat = -std::numeric_limits<double>::infinity();
        double clock = 0;

        Drive() = default;
        Drive(double kick, double energy, double live, double lastBeat, double clock)
            : kick(kick), energy(energy), live(live), lastBeat(lastBeat), clock(clock) {}
        Drive(const BeatDiduv& pulse, double at)
            : kick(pulse.kick(at)), energy(pulse.energy(at)), live(pulse.live(at)), lastBeat(pulse.lastBeat), clock(at) {}
        static Drive silent() { return {}; }
        bool operator==(const Drive&) const = default;
    };

    std::uint64_t seed = 0;
    std::vector<double> levels;
    std::vector<Bar> bars;
    std::uint64_t beats = InitialValues::BeatBars::beats;
    double lastBeat = InitialValues::BeatBars::lastBeat;

    BeatBars(int count, std::uint64_t seed);

    int count() const { return static_cast<int>(levels.size()); }
    // Bars that fill `width` at `pitch` apart, held to 24...40.
    static int count(double forWidth, double pitch);
    // The bars at rest, for when motion is off.
    static std::vector<double> still(int count, std::uint64_t seed);

    void step(double dt, const Drive& drive);
    // Index must be in range.
    double target(int index, const Drive& drive) const;
    bool isSettled(const Drive& drive, double tolerance) const;

    bool operator==(const BeatBars&) const = default;

private:
    static std::vector<Bar> make(int count, std::uint64_t seed);
};

}  // namespace tolvin
