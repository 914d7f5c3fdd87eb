#pragma once
// Explicit animation: curves (ease, linear, spring) and Animated<T>, a value that moves
// toward its target on a time source (the frame clock in the app, VirtualTime in tests).

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/foundation/Geometry.h"

namespace platform {
class Clock;
}

namespace platform::ui {

namespace detail {
// Tells the view host building right now (if any) that a value it reads is still moving,
// so the host keeps asking for frames: at most `maxFrameRate` a second (0: the display's rate).
void noteAnimating(int maxFrameRate = 0);
}  // namespace detail

// Seconds on a monotonic time line.
using TimeSource = std::function<double()>;

// The monotonic (uptime) reading of a runtime clock.
TimeSource timeSource(std::shared_ptr<const platform::Clock> clock);
// Uptime of whichever clock is current when read (VirtualTime's clock in tests).
TimeSource currentTimeSource();

// A timing curve and its timing. Value semantics; compare with ==.
struct Animation {
    enum class Kind { linear, easeIn, easeOut, easeInOut, spring };
    Kind kind = Kind::easeInOut;
    double duration = 0.35;         // curves only
    double response = 0.55;         // springs: the period of the undamped spring, seconds
    double dampingFraction = 0.825; // springs: 1 = no overshoot, < 1 bounces
    double delay = 0;
    double speed = 1;
    int repeatCount = 1;        // runs of the curve; 0 repeats forever
    bool autoreverses = false;  // every second run goes backward
    int maxFrameRate = 0;       // frames a second the motion needs at most (0: the display's rate)

    static Animation linear(double duration = 0.35) { return {Kind::linear, duration}; }
    static Animation easeIn(double duration = 0.35) { return {Kind::easeIn, duration}; }
    static Animation easeOut(double duration = 0.35) { return {Kind::easeOut, duration}; }
    static Animation easeInOut(double duration = 0.35) { return {Kind::easeInOut, duration}; }
    static Animation spring(double response = 0.55, double dampingFraction = 0.825) {
        Animation a;
        a.kind = Kind::spring;
        a.response = response;
        a.dampingFraction = dampingFraction;
        return a;
    }
    Animation delayed(double seconds) const { Animation a = *this; a.delay = seconds; return a; }
    Animation speeded(double factor) const { Animation a = *this; a.speed = factor; return a; }
    Animation repeatForever(bool reverses = true) const { return repeated(0, reverses); }
    Animation repeated(int count, bool reverses = true) const {
        Animation a = *this;
        a.repeatCount = std::max(0, count);
        a.autoreverses = reverses;
        return a;
    }
    // A slow or small motion that looks the same with fewer frames (bars bouncing at the side of
    // the screen) asks for no more than `fps` frames a second; anything else moving in the same
    // host still gets every frame.
    Animation frameRate(int fps) const { Animation a = *this; a.maxFrameRate = std::max(0, fps); return a; }
    bool isRepeating() const { return repeatCount != 1; }
    // What the animation becomes when the user asked for less motion: a spring turns into a
    // short ease-out, repeating motion stands still (absent: jump to the end).
    std::optional<Animation> forReducedMotion() const;

    // Progress 0 -> 1 at `elapsed` seconds after the start (the delay included). Springs may
    // overshoot 1. Bad parameters (zero/negative/NaN durations) behave as an instant jump.
    double progress(double elapsed) const;
    // Rate of change of progress per second at `elapsed`.
    double velocity(double elapsed) const;
    // True once the animation has come to rest at 1 (springs: within a thousandth).
    bool isFinished(double elapsed) const;
    // Seconds from start until finished (infinity for an undamped spring or endless repeats).
    double settlingTime() const;
    // One run of the curve, in seconds of its own time (before speed).
    double cycleLength() const;

    bool operator==(const Animation&) const = default;
};

// Cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1) evaluated at time x.
double cubicBezierTiming(double x1, double y1, double x2, double y2, double x);

// Arithmetic an animated type needs: difference, sum and scaling.
template <typename T>
struct VectorArithmetic;

template <>
struct VectorArithmetic<double> {
    static double add(double a, double b) { return a + b; }
    static double sub(double a, double b) { return a - b; }
    static double scale(double a, double s) { return a * s; }
};
template <>
struct VectorArithmetic<Point> {
    static Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    static Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    static Point scale(Point a, double s) { return {a.x * s, a.y * s}; }
};
template <>
struct VectorArithmetic<Size> {
    static Size add(Size a, Size b) { return {a.width + b.width, a.height + b.height}; }
    static Size sub(Size a, Size b) { return {a.width - b.width, a.height - b.height}; }
    static Size scale(Size a, double s) { return {a.width * s, a.height * s}; }
};
template <>
struct VectorArithmetic<Rect> {
    static Rect add(Rect a, Rect b) {
        return {a.origin.x + b.origin.x, a.origin.y + b.origin.y, a.size.width + b.size.width, a.size.height + b.size.height};
    }
    static Rect sub(Rect a, Rect b) {
        return {a.origin.x - b.origin.x, a.origin.y - b.origin.y, a.size.width - b.size.width, a.size.height - b.size.height};
    }
    static Rect scale(Rect a, double s) { return {a.origin.x * s, a.origin.y * s, a.size.width * s, a.size.height * s}; }
};
// Colours interpolate component-wise in sRGB with straight alpha.
template <>
struct VectorArithmetic<Color> {
    static Color add(Color x, Color y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
    static Color sub(Color x, Color y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
    static Color scale(Color x, double s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
};

// A value animated toward its target. Retargeting mid-flight is additive: each change adds
// a segment that decays from (old target - new target) to zero on its own curve, so the value
// stays continuous and a spring keeps its momentum.
template <typename T>
class Animated {
public:
    Animated(T initial, TimeSource now = currentTimeSource()) : target_(initial), now_(std::move(now)) {}

    // Moves to `target` with `animation`, or at once with none.
    void set(T target, std::optional<Animation> animation = std::nullopt) {
        using A = VectorArithmetic<T>;
        double t = time();
        prune(t);
        if (!animation) {
            segments_.clear();
        } else {
            segments_.push_back({A::sub(target_, target), t, *animation});
        }
        target_ = target;
    }
    // Moves the target without an animation of its own, keeping the motion in flight (a frame
    // whose layout moved under a running animation).
    void retarget(T target) { target_ = target; }
    T value() const {
        using A = VectorArithmetic<T>;
        double t = time();
        prune(t);
        T v = target_;
        for (const auto& s : segments_) v = A::add(v, A::scale(s.delta, 1 - s.animation.progress(t - s.start)));
        if (!segments_.empty()) {
            // The fastest need of the motions in flight; one without a cap needs every frame.
            int rate = 0;
            for (const auto& s : segments_) {
                if (s.animation.maxFrameRate <= 0) {
                    rate = 0;
                    break;
                }
                rate = std::max(rate, s.animation.maxFrameRate);
            }
            detail::noteAnimating(rate);
        }
        return v;
    }
    // Rate of change per second.
    T velocity() const {
        using A = VectorArithmetic<T>;
        double t = time();
        T v = A::sub(target_, target_);
        for (const auto& s : segments_) v = A::add(v, A::scale(s.delta, -s.animation.velocity(t - s.start)));
        return v;
    }
    const T& target() const { return target_; }
    bool isAnimating() const {
        prune(time());
        return !segments_.empty();
    }

private:
    struct Segment {
        T delta;
        double start;
        Animation animation;
    };
    double time() const { return now_ ? now_() : 0; }
    void prune(double t) const {
        std::erase_if(segments_, [t](const Segment& s) { return s.animation.isFinished(t - s.start); });
    }

    T target_;
    TimeSource now_;
    mutable std::vector<Segment> segments_;
};

}  // namespace platform::ui
