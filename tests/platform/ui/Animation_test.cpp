// Animation curves and Animated values driven by the virtual clock.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transition.h"
#include "platform/ui/ViewHost.h"

namespace animation_test {

using namespace platform;
using namespace platform::ui;

// Tests animation timing at three levels: curves as plain functions of elapsed time, Animated
// values that sample a curve against a clock, and Transitioned content that mixes an old and a new
// view inside a ViewHost. Time moves only when a test advances its VirtualTime or changes its own
// time variable, so results are exact instants rather than waits. Where a host is rebuilt,
// setNeedsLayout follows the change of key or time, so that the view closure runs again before
// pixels or frames are read.
TEST(AnimationCurves, EaseCurvesHitTheirKnownPoints) {
    struct Case {
        Animation a;
        // t counts from the start of the animation and includes any delay: linear(1).delayed(0.5)
        // at t = 1.0 has run for 0.5 s and expects 0.5.
        double t, expected;
    } cases[] = {
        {Animation::linear(1), 0.25, 0.25},
        {Animation::easeInOut(1), 0.5, 0.5},
        {Animation::easeIn(1), 0.5, 0.3153},
        {Animation::easeOut(1), 0.5, 0.6847},
        {Animation::easeOut(2), 1.0, 0.6847},
        {Animation::easeInOut(1), 0, 0},
        {Animation::easeInOut(1), 1, 1},
        {Animation::easeInOut(1), 5, 1},
        {Animation::linear(1).delayed(0.5), 0.4, 0},
        {Animation::linear(1).delayed(0.5), 1.0, 0.5},
        {Animation::linear(0), 0.0, 1},               // a zero duration jumps
        {Animation::linear(std::nan("")), 0.1, 1},    // so does nonsense
    };
    // easeIn and easeOut mirror each other at the midpoint (0.3153 + 0.6847 = 1), and easeOut(2)
    // at 1.0 matches easeOut(1) at 0.5 because only the fraction of the duration counts.
    for (const auto& c : cases) EXPECT_NEAR(c.a.progress(c.t), c.expected, 1e-3) << c.t;
    // The end is inclusive: exactly the full duration counts as finished.
    EXPECT_TRUE(Animation::easeOut(0.12).isFinished(0.12));
    EXPECT_FALSE(Animation::easeOut(0.12).isFinished(0.1));
}

TEST(AnimationCurves, SpringsOvershootOnlyWhenUnderdamped) {
    auto peak = [](Animation a) {
        double m = 0;
        for (double t = 0; t < 3; t += 0.001) m = std::max(m, a.progress(t));
        return m;
    };
    // Damping 1.0 is critical and 1.5 is overdamped, so both near 1 from below; the 1e-9 only
    // allows for rounding.
    EXPECT_LE(peak(Animation::spring(0.34, 1.0)), 1.0 + 1e-9);
    EXPECT_LE(peak(Animation::spring(0.3, 1.5)), 1.0 + 1e-9);
    // For damping 0.78 the formula below gives exp(-3.916), about 0.02, so the peak is near 1.02
    // and clears the 1.005 floor.
    double p = peak(Animation::spring(0.42, 0.78));
    EXPECT_GT(p, 1.005);
    // The overshoot of a damped oscillator: exp(-pi * zeta / sqrt(1 - zeta^2)).
    EXPECT_NEAR(p - 1, std::exp(-M_PI * 0.78 / std::sqrt(1 - 0.78 * 0.78)), 2e-3);
    // The response is the period of the undamped spring: the peak comes half a damped period in.
    auto s = Animation::spring(0.5, 0.5);
    // Damping 0.5 stretches the 0.5 s period to 0.5 / 0.866 = 0.577 s, which puts the peak at
    // about 0.289 s.
    double tPeak = 0.5 / std::sqrt(1 - 0.25) / 2;
    EXPECT_GT(s.progress(tPeak), s.progress(tPeak - 0.02));
    EXPECT_GT(s.progress(tPeak), s.progress(tPeak + 0.02));
    // Settles, and says so.
    EXPECT_FALSE(Animation::spring(0.34, 1).isFinished(0.1));
    // A critically damped spring only approaches its target, so finished means close enough, here
    // within 1e-3.
    EXPECT_TRUE(Animation::spring(0.34, 1).isFinished(3));
    EXPECT_NEAR(Animation::spring(0.34, 1).progress(3), 1, 1e-3);
    EXPECT_EQ(Animation::spring(0, 1).progress(0.01), 1);  // no response: a jump
}

TEST(Animated, MovesOnTheVirtualClockAndStops) {
    VirtualTime time;
    Animated<double> v(0.0);
    v.set(1.0, Animation::linear(1));
    EXPECT_NEAR(v.value(), 0, 1e-9);
    EXPECT_TRUE(v.isAnimating());
    time.advance(0.25);
    EXPECT_NEAR(v.value(), 0.25, 1e-9);
    // The clock is now at 1.25 s, past the duration, and the value must equal the target exactly,
    // not just nearly.
    time.advance(1);
    EXPECT_EQ(v.value(), 1.0);
    EXPECT_FALSE(v.isAnimating());
    v.set(5.0);  // no animation: at once
    EXPECT_EQ(v.value(), 5.0);
}

TEST(Animated, RetargetingIsContinuousAndKeepsMomentum) {
    VirtualTime time;
    Animated<double> v(0.0);
    v.set(100, Animation::spring(0.5, 0.8));
    time.advance(0.1);
    double before = v.value();
    double velocity = v.velocity();
    EXPECT_GT(velocity, 0);
    // The new spring has to take over both position and velocity. Started from rest, it would head
    // for -100 at once, and the reading 0.02 s later would fall below the old value.
    v.set(-100, Animation::spring(0.5, 0.8));
    EXPECT_NEAR(v.value(), before, 1e-9);      // no jump
    EXPECT_NEAR(v.velocity(), velocity, 1e-6); // still moving the old way
    time.advance(0.02);
    EXPECT_GT(v.value(), before);
    time.advance(5);
    // Five seconds is ten response periods, so the swing has died down; 0.2 is a thousandth of the
    // 200 between the two targets.
    EXPECT_NEAR(v.value(), -100, 0.2);
    EXPECT_FALSE(v.isAnimating());
}

TEST(Animated, InterpolatesGeometryAndColour) {
    VirtualTime time;
    Animated<Rect> r(Rect(0, 0, 10, 10));
    r.set(Rect(100, 0, 30, 10), Animation::linear(2));
    Animated<Color> c(Color(0, 0, 0, 1));
    c.set(Color(1, 1, 1, 0), Animation::linear(2));
    // Halfway through, each component has gone half its own way: x from 0 to 50, width from 10 to
    // 20, alpha from 1 to 0.5.
    time.advance(1);
    EXPECT_EQ(r.value(), Rect(50, 0, 20, 10));
    EXPECT_TRUE(c.value().isClose(Color(0.5, 0.5, 0.5, 0.5), 1e-9));
}

TEST(Animated, ExplicitTimeSource) {
    double t = 10;
    // This closure takes the place of the shared clock. It holds t by reference, so assigning t
    // moves time, and t must outlive p.
    Animated<Point> p(Point(0, 0), [&] { return t; });
    // Set at 10 with a delay of 1, the motion runs from 11 to 12. At 11.5 it is halfway, where
    // easeInOut gives 0.5, hence (5, 10).
    p.set(Point(10, 20), Animation::easeInOut(1).delayed(1));
    t = 10.5;
    EXPECT_EQ(p.value(), Point(0, 0));
    t = 11.5;
    EXPECT_NEAR(p.value().x, 5, 1e-6);
    EXPECT_NEAR(p.value().y, 10, 1e-6);
}

TEST(Animated, AViewReadingAnAnimatedValueRedrawsAsTimeMoves) {
    VirtualTime time;
    Animated<double> reveal(0.0);
    // The opacity is fixed when the body runs, so the body must run again after time moves to pick
    // up the new value.
    ViewHost host([&] { return ColorView(Color(1, 0, 0)).frame(20, 20).opacity(reveal.value()); }, {20, 20});
    EXPECT_EQ(host.colorAt({10, 10}).a, 0);
    reveal.set(1, Animation::easeOut(0.18));
    time.advance(0.09);
    host.setNeedsLayout();  // what the frame clock does while reveal.isAnimating()
    double mid = host.colorAt({10, 10}).a;
    EXPECT_GT(mid, 0.5);  // ease-out covers most of the way in the first half
    EXPECT_LT(mid, 1);
    // That makes 0.19 s in all, just past the 0.18 s duration.
    time.advance(0.1);
    host.setNeedsLayout();
    EXPECT_EQ(host.colorAt({10, 10}).a, 1);
    EXPECT_FALSE(reveal.isAnimating());
}

TEST(Transitioned, ANewIdentityFadesInOverTheLeavingOne) {
    VirtualTime time;
    // This remembers the identity shown between builds, so it has to live outside the body.
    Transitioned<int> content;
    int key = 1;
    Color colour(1, 0, 0);
    ViewHost host([&] {
        return content.view(key, ColorView(colour).frame(20, 20), Transition::opacity(), Animation::linear(1));
    }, {20, 20});
    EXPECT_TRUE(host.colorAt({10, 10}).isClose(Color(1, 0, 0)));  // first content: no transition
    EXPECT_FALSE(content.isAnimating());

    key = 2;
    colour = Color(0, 0, 1);
    host.setNeedsLayout();
    // This layout must come before the clock moves, because the fade starts when content first
    // sees the new key. Advancing first would leave the reading below at the very start of the
    // fade.
    host.layout();
    time.advance(0.5);
    host.setNeedsLayout();
    // The channels are not premultiplied, hence the products with alpha below. The old red at 0.5
    // lies under blue at 0.5, leaving 0.5 * 0.5 = 0.25.
    Color mid = host.colorAt({10, 10});
    // Half of the new one over half of the old one (premultiplied: 0.5 blue, 0.25 red).
    EXPECT_NEAR(mid.b * mid.a, 0.5, 0.03);
    EXPECT_NEAR(mid.r * mid.a, 0.25, 0.03);
    EXPECT_TRUE(content.isAnimating());
    time.advance(0.6);
    host.setNeedsLayout();
    EXPECT_TRUE(host.colorAt({10, 10}).isClose(Color(0, 0, 1)));
    EXPECT_FALSE(content.isAnimating());

    // The same identity updates in place, and no animation replaces at once.
    colour = Color(0, 1, 0);
    host.setNeedsLayout();
    EXPECT_TRUE(host.colorAt({10, 10}).isClose(Color(0, 1, 0)));
}

TEST(Transitioned, PushMovesTheNewContentInFromItsEdge) {
    VirtualTime time;
    Transitioned<std::string> pages;
    std::string page = "a";
    ViewHost host([&] {
        // The page's key doubles as its identifier, so the entering and leaving views can be told
        // apart while both are in the tree.
        return pages.view(page, ColorView(Color(1, 0, 0)).frame(100, 20).accessibilityIdentifier(page),
                          Transition::push(Edge::trailing), Animation::linear(1));
    }, {100, 20});
    // Page "a" must be on screen first, since first content appears without a transition.
    host.layout();
    page = "b";
    host.setNeedsLayout();
    host.layout();
    // A quarter of the linear second moves both pages by 25 of the 100 points, edge to edge.
    time.advance(0.25);
    host.setNeedsLayout();
    EXPECT_NEAR(host.find("b")->frame.minX(), 75, 1e-6);   // coming in from the trailing edge
    EXPECT_NEAR(host.find("a")->frame.minX(), -25, 1e-6);  // leaving toward the leading edge
    // The point still lies within "a", which spans -25 to 75, so its frame alone would let it be
    // hit.
    EXPECT_FALSE(host.hitTest({10, 10}).has_value() && host.hitTest({10, 10})->identifier == "a");  // leaving content takes no input
    time.advance(1);
    host.setNeedsLayout();
    EXPECT_FALSE(host.find("a"));
    EXPECT_EQ(host.find("b")->frame.minX(), 0);
}

TEST(Transitioned, ScaleFromAnAnchorCombinedWithOpacity) {
    auto t = Transition::scale(0.94, UnitPoint::top()).combined(Transition::opacity());
    // Progress 0 is the start of the insertion: fully scaled down and fully transparent.
    ViewHost host(t.insertion(ColorView(Color(1, 0, 0)).frame(100, 100).accessibilityIdentifier("v"), 0), {100, 100});
    // The top anchor holds y at 0 and splits the 6 points lost in width into 3 on each side.
    EXPECT_EQ(host.find("v")->frame, Rect(3, 0, 94, 94));
    EXPECT_EQ(host.colorAt({50, 50}).a, 0);
}

TEST(Transitioned, EnteringContentKeepsItsViewStateThroughTheTransition) {
    VirtualTime time;
    Transitioned<int> content;
    int key = 1;
    // Ten rows of 30 points give 300 points of content in a 90-point view, leaving ample room for
    // the 30-point scroll.
    std::vector<int> rows(10);
    ViewHost host([&] {
        // The identifier is on the stack inside the scroll view, so its frame shows the scroll
        // offset.
        View list = ScrollView(VStack(0, {ForEach(rows, [](int) { return ColorView(Color::red()).frame(Frame{.height = 30}); })})
                                   .accessibilityIdentifier("list" + std::to_string(key)))
                        .frame(100, 90);
        return content.view(key, list, Transition::opacity(), Animation::linear(1));
    }, {100, 90});
    host.layout();
    key = 2;
    host.setNeedsLayout();
    host.layout();
    time.advance(0.5);
    host.setNeedsLayout();
    host.scrollWheel({50, 45}, 0, 30);  // scrolls the entering list mid-transition
    EXPECT_EQ(host.find("list2")->frame.minY(), -30);
    time.advance(2);                    // the transition ends
    host.setNeedsLayout();
    // A list rebuilt as a new view when the transition ends would have lost its offset and be back
    // at 0.
    EXPECT_EQ(host.find("list2")->frame.minY(), -30);
}

TEST(AnimationCurves, RepeatsRunBackAndForthAndForever) {
    // Three one-second runs, the middle one reversed: 1.25 is a quarter into it, giving 1 - 0.25 =
    // 0.75, and 2.5 is halfway through the third.
    auto back = Animation::linear(1).repeated(3, true);
    EXPECT_NEAR(back.progress(0.25), 0.25, 1e-9);
    EXPECT_NEAR(back.progress(1.25), 0.75, 1e-9);  // second run goes backward
    EXPECT_NEAR(back.progress(2.5), 0.5, 1e-9);
    EXPECT_FALSE(back.isFinished(2.9));
    EXPECT_TRUE(back.isFinished(3.0));
    EXPECT_DOUBLE_EQ(back.settlingTime(), 3);

    auto forever = Animation::easeInOut(0.5).repeatForever(false);
    EXPECT_FALSE(forever.isFinished(1e6));
    EXPECT_TRUE(std::isinf(forever.settlingTime()));
    // 10.25 is twenty whole runs of 0.5 s plus 0.25, so both times are halfway through a run.
    EXPECT_NEAR(forever.progress(0.25), forever.progress(10.25), 1e-9);  // restarts each run

    // Less motion: repeats stand still, springs become a short ease-out, curves stay.
    EXPECT_FALSE(forever.forReducedMotion());
    // The result is optional and empty when nothing should move, so it is asserted before use. The
    // original delay is kept.
    auto eased = Animation::spring().delayed(0.1).forReducedMotion();
    ASSERT_TRUE(eased);
    EXPECT_EQ(eased->kind, Animation::Kind::easeOut);
    EXPECT_LE(eased->duration, 0.25);
    EXPECT_EQ(eased->delay, 0.1);
    EXPECT_EQ(Animation::linear(2).forReducedMotion(), Animation::linear(2));
}

}  // namespace animation_test
