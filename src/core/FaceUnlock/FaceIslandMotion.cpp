/*
 * Turns a state, the seconds since it began and the size it started from into the numbers one
 * frame needs. For geometry, size() asks targetSize for the goal and progress for the curve, then
 * blends with lerp; radii() derives the corners from a height. The other curves map a time to an
 * opacity, trim, turn fraction or offset. Nothing is kept between calls, so they may come in any
 * order. With reduceMotion the springs become a short ease, and the loops stand still or slow
 * down.
 */
#include "core/FaceUnlock/FaceIslandMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin::FaceIslandMotion {

namespace {
constexpr double twoPi = 2 * std::numbers::pi;
using Kind = FaceIslandState::Kind;

// `f` is not limited to 0...1: a spring value above 1 carries the size past `to`, which is the
// visible overshoot.
Size lerp(Size from, Size to, double f) {
    return {from.width + (to.width - from.width) * f, from.height + (to.height - from.height) * f};
}
}  // namespace

Size compactSize(Size notch) { return {notch.width + 2 * ear, notch.height}; }

Size expandedSize(FaceIslandState state, Size notch) {
    const double minimum = state.kind == Kind::failure ? failureWidth : expandedWidth;
    // The larger width wins, so a wide notch keeps both ears. A 200 wide notch needs 268, giving
    // 300 for scanning and 360 for failure.
    return {std::max(notch.width + 2 * ear, minimum), notch.height + expandedDrop};
}

// Bounds the target of every state, not each frame: an opening spring passes its target by about 2
// percent of the step.
Size largestSize(Size notch) { return {std::max(notch.width + 2 * ear, failureWidth), notch.height + expandedDrop}; }

bool isExpanded(FaceIslandState state, double elapsed) {
    switch (state.kind) {
        case Kind::hidden:
        case Kind::arming:
        case Kind::ready: return false;
        case Kind::scanning: return true;
        case Kind::success: return elapsed < successHold;
        case Kind::failure: return elapsed < failureHold;
    }
    return false;
}

std::optional<double> settleTime(FaceIslandState state) {
    switch (state.kind) {
        case Kind::hidden: return 0.5;
        // Outlasts the ring's fade, which ends at armingFade + armingFadeLength = 1.3 s.
        case Kind::arming: return 1.4;
        case Kind::ready: return 0.7;
        // No value, because the scan's curves loop and never come to rest.
        case Kind::scanning: return std::nullopt;
        // The hold, then time for the closing spring to shrink to the compact size: 1.45 s here
        // and 3.1 s for a failure.
        case Kind::success: return successHold + 0.7;
        case Kind::failure: return failureHold + 0.7;
    }
    return std::nullopt;
}

Size targetSize(FaceIslandState state, double elapsed, Size notch) {
    switch (state.kind) {
        case Kind::hidden: return notch;
        case Kind::arming:
        case Kind::ready: return compactSize(notch);
        case Kind::scanning: return expandedSize(state, notch);
        case Kind::success:
        case Kind::failure: return isExpanded(state, elapsed) ? expandedSize(state, notch) : compactSize(notch);
    }
    return notch;
}

double clamp(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }  // NaN passes through and is caught below

double easeOut(double x) {
    const double c = clamp(x);
    if (std::isnan(c)) return 0;
    const double r = 1 - c;
    return 1 - r * r * r;
}

double close(double t, double response) {
    if (!(t > 0)) return 0;
    const double w = twoPi / response;
    // Critically damped step: it leaves 0 with no speed and nears 1 without passing it. After one
    // `response` (w * t = 2 pi) it stands at about 0.986.
    return 1 - std::exp(-w * t) * (1 + w * t);
}

double spring(double t, double response, double damping) {
    if (!(t > 0)) return 0;
    // At a damping of 1 `root` would be 0 and the division below would fail, so the critical form
    // takes over.
    if (damping >= 1) return close(t, response);
    const double w = twoPi / response;
    const double root = std::sqrt(1 - damping * damping);
    const double wd = w * root;
    return 1 - std::exp(-damping * w * t) * (std::cos(wd * t) + damping / root * std::sin(wd * t));
}

double progress(double t, bool closing, bool reduceMotion) {
    if (reduceMotion) return easeOut(t / reducedLength);
    return closing ? close(t, closeResponse) : spring(t, openResponse, openDamping);
}

Size size(FaceIslandState state, double elapsed, Size from, Size notch, bool reduceMotion) {
    const Size target = targetSize(state, elapsed, notch);
    // The goal at time 0 is the expanded one for success and failure, so it differs from `target`
    // only once the hold has run out.
    const Size peak = targetSize(state, 0, notch);
    if (peak != target) {
        const double hold = state.kind == Kind::success ? successHold : failureHold;
        // Closing starts from where the opening had got to when the hold ended, not from the ideal
        // peak. At elapsed == hold the second curve is 0, so the size continues without a jump.
        const Size reached = lerp(from, peak, progress(hold, false, reduceMotion));
        return lerp(reached, target, progress(elapsed - hold, true, reduceMotion));
    }
    // Growth in either dimension takes the bouncy spring; shrinking or standing still in both
    // takes the one without overshoot.
    const bool closing = state.kind == Kind::hidden || (from.width >= target.width && from.height >= target.height);
    return lerp(from, target, progress(elapsed, closing, reduceMotion));
}

FaceIslandRadii radii(double height, Size notch) {
    double x = (height - notch.height) / expandedDrop;
    // NaN is tested first because std::clamp would let it through. The limit of 1.2 leaves room
    // for overshoot: radii run from 6 and 10 at notch height to 14 and 24 when expanded, and at
    // most 15.6 and 26.8.
    x = std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.2);
    return {6 + 8 * x, 10 + 14 * x};
}

double contentOpacity(double t, bool reduceMotion) {
    return reduceMotion ? easeOut(t / contentFade) : easeOut((t - contentDelay) / contentFade);
}

double sweep(double t, bool reduceMotion) {
    if (reduceMotion || !(t > 0) || std::isinf(t)) return 0;
    const double turns = t / sweepPeriod;
    // The fraction of the current turn, in 0...1: 2.75 s is 2.5 turns and gives 0.5.
    return turns - std::floor(turns);
}

double arcLength(double t, bool reduceMotion) {
    if (reduceMotion || !std::isfinite(t)) return 0.3;
    return 0.26 + 0.07 * std::sin(twoPi * t / diduvPeriod);
}

double diduv(double t, bool reduceMotion) {
    if (!std::isfinite(t)) return 0;
    const double period = reduceMotion ? 2 * diduvPeriod : diduvPeriod;
    return 0.5 - 0.5 * std::cos(twoPi * std::max(t, 0.0) / period);
}

double eyesOpen(double t, bool reduceMotion) {
    if (reduceMotion || !(t > 0) || std::isinf(t)) return 1;
    // One blink per period, starting 1.2 s in; the eyes are fully shut at 1.28 s and open again at
    // 1.36 s.
    const double p = std::fmod(t, blinkHintPeriod) - 1.2;
    if (p >= 0 && p < blinkHintLength) return 1 - std::sin(std::numbers::pi * p / blinkHintLength);
    return 1;
}

double checkTrim(double t, bool reduceMotion) {
    if (reduceMotion) return t > 0 ? 1 : 0;
    return easeOut((t - checkStart) / (checkEnd - checkStart));
}

double faceOpacity(double afterPass, bool reduceMotion) {
    // Reaches 0 at checkStart, the moment checkTrim begins to draw, so the face is gone before the
    // check appears.
    return 1 - easeOut(afterPass / (reduceMotion ? reducedLength : checkStart));
}

double armingTrim(double t, bool reduceMotion) {
    if (reduceMotion) return t > 0 ? 1 : 0;
    return easeOut(t / armingLength);
}

double armingRingOpacity(double t) { return 1 - easeOut((t - armingFade) / armingFadeLength); }

double shake(double t, bool reduceMotion) {
    if (reduceMotion || !(t > 0 && t < shakeLength)) return 0;
    // The decay leaves about 3 percent at shakeLength, so the cut to 0 there is only about a fifth
    // of a point.
    return shakeAmplitude * std::exp(-7 * t) * std::sin(13 * std::numbers::pi * t);
}

}  // namespace tolvin::FaceIslandMotion
