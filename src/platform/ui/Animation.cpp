/*
 * Evaluates an Animation at a given elapsed time: how far it has come, how fast it moves and
 * whether it is over. The public methods first settle the case of unusable parameters, which act
 * as an instant jump, then turn elapsed seconds into the curve's own time by taking off the delay
 * and applying the speed. Springs are solved in closed form and eased curves through a cubic
 * Bézier solver. No state is kept between calls, so times may be asked for in whatever order, as
 * Animated<T> does for its overlapping segments.
 */
#include "platform/ui/Animation.h"

#include "platform/runtime/Clock.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace platform::ui {

namespace {

constexpr double kRestThreshold = 1e-3;

// NaN fails the comparison and infinity the finite test, so a value that passes can be divided by.
bool usable(double v) { return std::isfinite(v) && v > 0; }

// The spring as a damped oscillator of unit mass pulled from displacement -1 toward 0.
struct SpringSolution {
    // omega is in radians per second; zeta is the damping ratio: below 1 swings past the target, 1
    // is critical, above 1 creeps in.
    double omega = 0, zeta = 0;

    // Displacement from the target and its velocity at t.
    void at(double t, double& x, double& v) const {
        // Starting at -1 and at rest makes 1 + x run from 0 to 1.
        const double x0 = -1, v0 = 0;
        if (zeta < 1) {
            // b is chosen so that the velocity at t = 0 is v0. With zeta 0.6, wd is 0.8 * omega
            // and b is -0.75.
            double wd = omega * std::sqrt(1 - zeta * zeta);
            double a = x0, b = (v0 + zeta * omega * x0) / wd;
            double e = std::exp(-zeta * omega * t);
            double c = std::cos(wd * t), s = std::sin(wd * t);
            x = e * (a * c + b * s);
            v = e * ((-zeta * omega) * (a * c + b * s) + (-a * wd * s + b * wd * c));
        } else if (zeta == 1) {
            // Critical damping needs its own form: wd above and r below would both be 0 here and
            // end up as divisors.
            double e = std::exp(-omega * t);
            double b = v0 + omega * x0;
            x = e * (x0 + b * t);
            v = e * (b - omega * (x0 + b * t));
        } else {
            // Two plain decays, r1 the slower and r2 the faster; c1 + c2 equals x0, the starting
            // displacement.
            double r = std::sqrt(zeta * zeta - 1);
            double r1 = -omega * (zeta - r), r2 = -omega * (zeta + r);
            double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
            x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
            v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
        }
    }
    // Time after which the envelope stays below the rest threshold.
    double settling() const {
        // Without damping the swing never shrinks, so there is no settling time.
        if (zeta <= 0) return std::numeric_limits<double>::infinity();
        // The slowest decay decides. The default spring has omega 11.42 and zeta 0.825, a rate of
        // 9.42, and so settles in 6.91 / 9.42 = 0.73 seconds.
        double rate = zeta < 1 ? zeta * omega : omega * (zeta - std::sqrt(zeta * zeta - 1));
        // Envelope amplitude is at most ~ (1 + omega*t) for the critical case; pad generously.
        double t = std::log(1 / kRestThreshold) / rate;
        if (zeta >= 1) t *= 2;
        return t;
    }
};

// Divides by response, so callers rule out instant() first. Negative damping counts as none.
SpringSolution solution(const Animation& a) {
    return {2 * std::numbers::pi / a.response, std::max(0.0, a.dampingFraction)};
}

// Checks just the parameters the kind uses: a spring may have a bad duration, a curve a bad
// response.
bool instant(const Animation& a) {
    if (!usable(a.speed)) return true;
    if (a.kind == Animation::Kind::spring) return !usable(a.response) || !std::isfinite(a.dampingFraction);
    return !usable(a.duration);
}

// The delay is in real seconds and not scaled by speed: delay 0.5 and speed 2 give 1 at elapsed 1.
// The result is negative while the delay runs.
double localTime(const Animation& a, double elapsed) {
    double d = std::isfinite(a.delay) ? std::max(0.0, a.delay) : 0;
    return (elapsed - d) * a.speed;
}

double curve(Animation::Kind k, double x) {
    switch (k) {
    case Animation::Kind::linear: return x;
    case Animation::Kind::easeIn: return cubicBezierTiming(0.42, 0, 1, 1, x);
    case Animation::Kind::easeOut: return cubicBezierTiming(0, 0, 0.58, 1, x);
    case Animation::Kind::easeInOut: return cubicBezierTiming(0.42, 0, 0.58, 1, x);
    case Animation::Kind::spring: break;
    }
    return x;
}

}  // namespace

TimeSource timeSource(std::shared_ptr<const platform::Clock> clock) {
    // The returned function shares ownership of the clock, so the clock lives as long as the time
    // source.
    if (!clock) return currentTimeSource();
    return [clock] { return clock->uptime(); };
}

TimeSource currentTimeSource() {
    return [] { return platform::currentClock()->uptime(); };
}

double cubicBezierTiming(double x1, double y1, double x2, double y2, double x) {
    // Written as a negation so that NaN also gives 0.
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    auto bez = [](double p1, double p2, double t) {
        double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    auto dbez = [](double p1, double p2, double t) {
        double u = 1 - t;
        return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
    };
    // Newton steps, then bisection if the slope is too flat to trust.
    double t = x;
    // Solves the x polynomial for t, then reads y at that t. For ease-in-out at x = 0.5 the first
    // guess already fits, and y is 0.5.
    for (int i = 0; i < 8; ++i) {
        double err = bez(x1, x2, t) - x;
        if (std::fabs(err) < 1e-9) return bez(y1, y2, t);
        double d = dbez(x1, x2, t);
        if (std::fabs(d) < 1e-6) break;
        t -= err / d;
    }
    // Bisection starts afresh, as a Newton step may have left 0..1. It relies on x rising with t,
    // which holds for x1 and x2 within 0..1.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        double v = bez(x1, x2, t);
        if (std::fabs(v - x) < 1e-9) break;
        (v < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return bez(y1, y2, t);
}

double Animation::cycleLength() const {
    if (instant(*this)) return 0;
    return kind == Kind::spring ? solution(*this).settling() : duration;
}

std::optional<Animation> Animation::forReducedMotion() const {
    // Tested before the kind, so a repeating spring also gives nothing.
    if (isRepeating()) return std::nullopt;
    if (kind != Kind::spring) return *this;
    Animation a = easeOut(0.2);
    a.delay = delay;
    a.speed = speed;
    return a;
}

namespace {
// Progress of one run at local time t (0 < t).
double singleRun(const Animation& a, double t) {
    if (a.kind == Animation::Kind::spring) {
        double x, v;
        solution(a).at(t, x, v);
        return 1 + x;
    }
    return curve(a.kind, std::min(1.0, t / a.duration));
}
}  // namespace

double Animation::progress(double elapsed) const {
    if (instant(*this)) return elapsed >= 0 ? 1 : 0;
    double t = localTime(*this, elapsed);
    if (!(t > 0)) return 0;
    if (!isRepeating()) {
        if (kind == Kind::spring) return singleRun(*this, t);
        return curve(kind, t / duration);
    }
    double L = cycleLength();
    // A repeated undamped spring has no finite run to divide by.
    if (!(L > 0) || !std::isfinite(L)) return 1;
    double runs = t / L;
    if (repeatCount > 0 && runs >= repeatCount) return 1;
    // With runs of 1 second, t = 1.75 gives n = 1 and within = 0.75; if reversing, the odd run
    // goes backward and a linear curve yields 0.25.
    double n = std::floor(runs);
    double within = (runs - n) * L;
    bool backward = autoreverses && std::fmod(n, 2) == 1;
    return backward ? 1 - singleRun(*this, within) : singleRun(*this, within);
}

double Animation::velocity(double elapsed) const {
    if (instant(*this)) return 0;
    if (isRepeating()) {
        if (isFinished(elapsed)) return 0;
        const double h = 1e-4;
        return (progress(elapsed + h) - progress(elapsed - h)) / (2 * h);
    }
    double t = localTime(*this, elapsed);
    if (!(t > 0)) return 0;
    if (kind == Kind::spring) {
        if (isFinished(elapsed)) return 0;
        double x, v;
        solution(*this).at(t, x, v);
        // The solution's velocity is per second of local time; speed converts it to elapsed time.
        return v * speed;
    }
    if (t >= duration) return 0;
    const double h = 1e-4;
    // Near either end the window is cut to 0..1, hence the division by its real width. A linear
    // curve of 0.5 seconds at speed 2 gives 1 / 0.5 * 2 = 4 per second.
    double x0 = std::max(0.0, t / duration - h), x1 = std::min(1.0, t / duration + h);
    return (curve(kind, x1) - curve(kind, x0)) / (x1 - x0) / duration * speed;
}

double Animation::settlingTime() const {
    if (instant(*this)) return 0;
    double d = std::isfinite(delay) ? std::max(0.0, delay) : 0;
    if (repeatCount == 0) return std::numeric_limits<double>::infinity();
    if (kind == Kind::spring) return d + repeatCount * solution(*this).settling() / speed;
    // Three runs of 0.5 seconds at speed 2 after a delay of 0.1 take 0.1 + 1.5 / 2 = 0.85 seconds.
    return d + repeatCount * duration / speed;
}

bool Animation::isFinished(double elapsed) const {
    if (instant(*this)) return elapsed >= 0;
    double t = localTime(*this, elapsed);
    if (isRepeating()) return repeatCount > 0 && t >= repeatCount * cycleLength();
    if (kind != Kind::spring) return t >= duration;
    if (!(t > 0)) return false;
    if (elapsed >= settlingTime()) return true;
    // Offset alone would end a bouncing spring as it crosses the target at speed, and velocity
    // alone at a turning point. The velocity limit scales with omega because a stiffer spring
    // moves faster for the same offset.
    double x, v;
    solution(*this).at(t, x, v);
    // At rest when both the offset and the motion are negligible.
    return std::fabs(x) < kRestThreshold && std::fabs(v) < kRestThreshold * solution(*this).omega;
}

}  // namespace platform::ui
