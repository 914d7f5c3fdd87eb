/*
 * Gives a row of level bars their fixed, seeded character and moves their heights with the beat.
 * The constructor draws the bars once and starts each level at its resting height; step then
 * counts a new beat, asks target for the wanted height of each bar and eases the level towards it.
 * isSettled compares the levels with the same targets without counting a beat, so it belongs after
 * step, with the same drive.
 */
#include "core/Lyrics/BeatBars.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Lyrics/SeededRandom.h"

namespace tolvin {

namespace {

constexpr std::uint64_t kBarGamma = SeededRandom::gamma;
constexpr std::uint64_t kBarMultiplier = SeededRandom::firstMultiplier;
constexpr double kBarTwoPi = 2 * std::numbers::pi;

double barUnit(std::uint64_t x) { return LyricsScatter::unit(x); }

// The draw of bar i for field j (-3 gain ... 3 phase); wraps at 64 bits like the seed.
double barDraw(std::uint64_t seed, int i, int j) {
    return barUnit(seed + 0x608D03504D4876FDull + static_cast<std::uint64_t>(i) * kBarGamma +
             static_cast<std::uint64_t>(static_cast<std::int64_t>(j)) * kBarMultiplier);
}

}  // namespace

std::vector<BeatBars::Bar> BeatBars::make(int n, std::uint64_t seed) {
    std::vector<Bar> out;
    if (n <= 0) return out;
    out.reserve(static_cast<std::size_t>(n));
    const double phi1 = kBarTwoPi * barUnit(seed - 0x1BF08CBB187316B2ull);
    const double phi2 = kBarTwoPi * barUnit(seed - 0x7DB9130199289A9Dull);
    for (int i = 0; i < n; ++i) {
        // A single bar sits in the middle of the curve; the division would be 0 / 0.
        const double g = n == 1 ? 0.5 : static_cast<double>(i) / (n - 1);
        // The two sines swing by at most 0.3 and 0.2 around 0.5, so shape stays within 0...1 and
        // neighbouring bars get related gains.
        const double shape = 0.5 + 0.3 * std::sin(phi1 + 2.6 * std::numbers::pi * g) +
                             0.2 * std::sin(phi2 + 6.2 * std::numbers::pi * g);
        Bar b;
        b.gain = 0.45 + 0.55 * std::clamp(0.25 * barDraw(seed, i, -3) + 0.75 * shape, 0.0, 1.0);
        b.attack = 0.035 + 0.035 * barDraw(seed, i, -2);
        b.release = 0.16 + 0.2 * barDraw(seed, i, -1);
        b.base = 0.05 + 0.04 * barDraw(seed, i, 0);
        b.sway = 0.012 + 0.018 * barDraw(seed, i, 1);
        b.rate = 0.12 + 0.2 * barDraw(seed, i, 2);
        b.phase = kBarTwoPi * barDraw(seed, i, 3);
        out.push_back(b);
    }
    return out;
}

BeatBars::BeatBars(int count, std::uint64_t seed_) : seed(seed_), bars(make(count, seed_)) {
    levels.reserve(bars.size());
    for (const Bar& b : bars) levels.push_back(b.base);
}

std::vector<double> BeatBars::still(int count, std::uint64_t seed) { return BeatBars(count, seed).levels; }

int BeatBars::count(double w, double p) {
    if (!(p > 0) || !(w > 0) || !std::isfinite(w)) return minCount;
    const double n = std::round(w / p);
    if (!(n >= minCount)) return minCount;  // also NaN from a p that underflows the division
    return n > maxCount ? maxCount : static_cast<int>(n);
}

double BeatBars::target(int i, const Drive& d) const {
    const Bar& b = bars[static_cast<std::size_t>(i)];
    double t = b.base + b.sway * std::sin(b.phase + kBarTwoPi * b.rate * d.clock);
    if (d.live > 0) {
        // beats changes only when step counts a beat, so a bar keeps one random kick strength
        // until the next beat.
        const double j = barUnit(seed + 0x632BE59BD9B4E019ull + static_cast<std::uint64_t>(i) * kBarGamma + beats * kBarMultiplier);
        t += d.live * (d.energy * 0.14 * (0.5 + 0.5 * std::sin(1.7 * d.clock + 3 * b.phase)) +
                       (0.55 + 0.45 * j) * b.gain * d.kick * 1.1);
    }
    if (!(t > 0)) return 0;  // also NaN from a bad clock
    return t > 1 ? 1 : t;
}

void BeatBars::step(double dt, const Drive& d) {
    // The finite test keeps the initial minus infinity from counting as a beat, and a NaN, which
    // differs from everything, from counting on every frame.
    if (std::isfinite(d.lastBeat) && d.lastBeat != lastBeat) {
        lastBeat = d.lastBeat;
        ++beats;
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        double& l = levels[i];
        const double T = target(static_cast<int>(i), d);
        if (dt > 0) {
            const double tau = l < T ? bars[i].attack : bars[i].release;
            // Exponential easing: a dt equal to tau closes about 63% of the gap, and two half
            // steps towards the same target land where one whole step does.
            l += (T - l) * (1 - std::exp(-dt / tau));
        } else {
            // A zero, negative or NaN dt jumps straight to the target.
            l = T;
        }
    }
}

bool BeatBars::isSettled(const Drive& d, double tolerance) const {
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (!(std::fabs(levels[i] - target(static_cast<int>(i), d)) <= tolerance)) return false;
    return true;
}

}  // namespace tolvin
