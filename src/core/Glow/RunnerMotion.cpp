/*
 * Computes where the runner's head is, how strongly it glows and where a pixel lies along its
 * path, all from times and sizes passed in. RunnerClock, RunnerSwell and RunnerLevel hold the
 * state. The clock and the swell can be read at any time without being changed, while the level
 * moves only when step() is called. RunnerPath turns points into distances along the screen's
 * outline and back, and GlowCadence fits frame rates and frame times to a display.
 */
#include "core/Glow/RunnerMotion.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {
// NaN becomes 0 here, because std::clamp would let it through into the lap time and energy.
double runnerClamp(double x) { return std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0); }
}  // namespace

namespace RunnerMotion {
// The lap time shrinks geometrically from 22 s at motion 0 to 6 s at 1, so equal steps of motion
// shorten it by equal ratios; 0.5 gives about 11.5 s.
double lapSeconds(double motion) { return 22 * std::pow(3.0 / 11.0, runnerClamp(motion)); }
double lapsPerSecond(double motion) { return 1 / lapSeconds(motion); }
double swellRelease(double motion) { return motion >= 0 ? 0.55 - 0.25 * std::min(motion, 1.0) : 0.55; }
// The result starts at 0.3 in silence. Full level and full swell add up to 1.1, which is held at
// 1.
double energy(double level, double swell) { return runnerClamp(0.3 + 0.35 * runnerClamp(level) + 0.45 * runnerClamp(swell)); }
}  // namespace RunnerMotion

// ---- phase clock -----------------------------------------------------------------------------------

RunnerClock::RunnerClock(double speed, double at, double phase, double easing_)
    : easing(std::max(easing_, 0.001)), targetSpeed_(speed), anchorTime_(at), anchorPhase_(phase), anchorSpeed_(speed) {}

double RunnerClock::speed(double at) const {
    const double dt = at - anchorTime_;
    if (dt > 0) return targetSpeed_ + (anchorSpeed_ - targetSpeed_) * std::exp(-dt / easing);
    return anchorSpeed_;
}

// This is the exact integral of speed(), so it does not depend on how often it is called. Before
// the anchor the phase runs back in a straight line at the anchor's speed.
double RunnerClock::phase(double at) const {
    const double dt = at - anchorTime_;
    if (dt > 0)
        return anchorPhase_ + targetSpeed_ * dt + (anchorSpeed_ - targetSpeed_) * easing * (1 - std::exp(-dt / easing));
    return anchorPhase_ + anchorSpeed_ * dt;
}

void RunnerClock::setSpeed(double speed, double at) {
    if (speed == targetSpeed_) return;
    // A time before the anchor counts as the anchor itself, so the clock is not rebased into its
    // past.
    const double t = std::max(at, anchorTime_);
    const double dt = t - anchorTime_;
    if (dt > 0) {
        const double k = std::exp(-dt / easing);
        // The phase has to be moved first, since its formula needs the old anchor speed that the
        // next line overwrites.
        anchorPhase_ = anchorPhase_ + targetSpeed_ * dt + (anchorSpeed_ - targetSpeed_) * easing * (1 - k);
        anchorSpeed_ = targetSpeed_ + (anchorSpeed_ - targetSpeed_) * k;
    }
    anchorTime_ = t;
    targetSpeed_ = speed;
}

// ---- swell -----------------------------------------------------------------------------------------

RunnerSwell::RunnerSwell(double release_) : release(std::max(release_, 0.01)) { beats_.reserve(maximumBeats + 1); }

double RunnerSwell::bump(double dt, double attack, double release) {
    if (!(dt > 0)) return 0;
    const double a = attack <= 0.0001 ? 0.0001 : attack;
    const double r = release <= 0.0001 ? 0.0001 : release;
    // The moment where the curve's slope is zero; dividing by the height there makes the peak 1.
    // An attack of 0.04 and a release of 0.3 put it at 0.04 * ln 16, about 0.11 s.
    const double tp = a * std::log((2 * r + a) / a);
    const double rise = 1 - std::exp(-tp / a);
    const double norm = std::exp(-tp / r) * rise * rise;
    const double up = 1 - std::exp(-dt / a);
    return std::exp(-dt / r) * up * up / norm;
}

void RunnerSwell::beat(double at, double strength) {
    const Beat b{at, runnerClamp(strength)};
    // Sorted insert after every beat of the same time keeps the order of equal times.
    auto pos = std::upper_bound(beats_.begin(), beats_.end(), b.time,
                                [](double t, const Beat& other) { return t < other.time; });
    beats_.insert(pos, b);
    // By then a beat's bump has faded to almost nothing. With an attack of 0.04 and a release of
    // 0.3 that is 3.4 s before the new beat.
    const double forgetBefore = at - 10 * (attack + release);
    beats_.erase(std::remove_if(beats_.begin(), beats_.end(), [&](const Beat& x) { return x.time < forgetBefore; }),
                 beats_.end());
    // The list is sorted by time, so cutting from the front drops the oldest beats.
    if (beats_.size() > maximumBeats) beats_.erase(beats_.begin(), beats_.end() - maximumBeats);
}

double RunnerSwell::value(double at) const {
    double quiet = 1;
    // Multiplying what each beat leaves over keeps the sum of many beats within 1: two beats at
    // 0.5 give 0.75.
    for (const Beat& b : beats_) quiet *= 1 - b.strength * bump(at - b.time, attack, release);
    return 1 - quiet;
}

// ---- level -----------------------------------------------------------------------------------------

void RunnerLevel::step(double to, double at) {
    const double target = runnerClamp(to);
    // The first reading is taken as it is, since there is no earlier time to ease from.
    if (!lastTime_) {
        value_ = target;
        lastTime_ = at;
        return;
    }
    const double dt = at - *lastTime_;
    // A repeated or earlier time changes nothing, and the stored time is not moved back.
    if (!(dt > 0)) return;
    lastTime_ = at;
    const double tau = value_ < target ? rise : fall;
    value_ += (target - value_) * (1 - std::exp(-dt / tau));
}

// ---- path ------------------------------------------------------------------------------------------

namespace RunnerPath {
double perimeter(double w, double h) { return 2 * (w + h); }

std::pair<double, double> point(double s, double w, double h) {
    const double p = perimeter(w, h);
    if (p > 0) {
        // fmod keeps the sign, so a negative distance needs one more lap added. On a 100 x 50
        // screen, -10 becomes 290, the point (0, 10).
        s = std::fmod(s, p);
        if (s < 0) s += p;
    }
    if (s < w) return {s, 0};
    if (s < w + h) return {w, s - w};
    if (s < 2 * w + h) return {w - (s - w - h), h};
    return {0, h - (s - 2 * w - h)};
}

// Gives the signed distance from a corner, -r to r and 0 on the diagonal, where a is the distance
// to the side being entered and b to the side being left. With r = 10, a = 5 and b = 0 it gives
// -5. The 0.001 keeps the division defined when both reach r.
double corner(double a, double b, double r) {
    const double u = std::max(r - a, 0.0), v = std::max(r - b, 0.0);
    if (a < b) return r - r * v / std::max(u, 0.001);
    return r * u / std::max(v, 0.001) - r;
}

double param(double x, double y, double w, double h, double r) {
    // Corners are tested before sides, because picking the nearest side there would make the
    // distance jump across the diagonal.
    if (x > w - r && y < r) return w + corner(w - x, y, r);
    if (x > w - r && y > h - r) return (w + h) + corner(h - y, w - x, r);
    if (x < r && y > h - r) return (2 * w + h) + corner(x, h - y, r);
    if (x < r && y < r) {
        const double s = corner(y, x, r);
        // The path starts at this corner, so the part just before it is negative and moves to the
        // end of the lap.
        return s < 0 ? s + perimeter(w, h) : s;
    }
    const double m = std::min({y, w - x, h - y, x});
    if (m == y) return x;
    if (m == w - x) return w + y;
    if (m == h - y) return (w + h) + (w - x);
    return (2 * w + h) + (h - y);
}

// Wraps the gap into half a lap either way, positive behind the head, and needs a nonzero p. With
// p = 300, head 10 and s 290, the gap of -280 becomes 20.
double behind(double s, double head, double p) { return (head - s) - p * std::floor((head - s) / p + 0.5); }
}  // namespace RunnerPath

// ---- cadence ---------------------------------------------------------------------------------------

namespace GlowCadence {
int evenRate(int displayHz, int wanted) {
    if (displayHz <= 0) return std::max(wanted, 1);
    const int w = wanted >= 1 ? std::min(displayHz, wanted) : 1;
    // The rate is the display's divided by a whole number, so it may exceed the wish: 60 Hz with
    // 24 wanted gives n = 2 and 30. The small addend keeps rounding from losing a whole step.
    const int n = std::max(1, static_cast<int>(std::floor(double(displayHz) / double(w) + 0.000001)));
    return std::max(1, displayHz / n);
}

double contentTime(double target, double now, double period) {
    // Moves a missed target on by whole periods to the first one not before now: target 1, period
    // 0.5 and now 1.2 give 1.5.
    if (target < now && period > 0) return target + period * std::ceil((now - target) / period);
    return target;
}
}  // namespace GlowCadence

}  // namespace tolvin
