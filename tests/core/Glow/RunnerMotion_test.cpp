/*
 * Checks the arithmetic that moves a light round the screen: its speed, its swelling on beats, its
 * smoothed level, the path along the outline and the frame rate it is drawn at. Time comes in as
 * an argument, so the results are exact. The clock, swell and level objects keep state, and their
 * tests are sequences in which each step builds on the one before.
 */
#include "core/Glow/RunnerMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin::runnermotion_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(RunnerMotionConstants, LapSwellAndEnergy) {
    struct Row {
        double motion, lap, release;
    };
    // Motion is clamped to 0...1 and NaN counts as 0. A lap goes from 22 s to 6 s, and the release
    // from 0.55 s to 0.30 s.
    for (Row r : {Row{0, 22, 0.55}, Row{-3, 22, 0.55}, Row{1, 6, 0.30}, Row{5, 6, 0.30}, Row{2, 6, 0.30},
                  Row{nan, 22, 0.55}}) {
        SCOPED_TRACE(r.motion);
        EXPECT_NEAR(RunnerMotion::lapSeconds(r.motion), r.lap, 1e-12);
        EXPECT_NEAR(RunnerMotion::swellRelease(r.motion), r.release, 1e-12);
    }
    // The lap shrinks by ratio, not by difference: halfway it is the geometric mean of 22 and 6,
    // about 11.5 s, not 14.
    EXPECT_NEAR(RunnerMotion::lapSeconds(0.5), 22 * std::sqrt(3.0 / 11), 1e-12);
    EXPECT_NEAR(RunnerMotion::lapsPerSecond(1), 1.0 / 6, 1e-12);
    EXPECT_DOUBLE_EQ(RunnerMotion::energy(0, 0), 0.3);
    EXPECT_DOUBLE_EQ(RunnerMotion::energy(1, 1), 1);
    EXPECT_DOUBLE_EQ(RunnerMotion::energy(-1, nan), 0.3);
    // Raising the first input from 0 to 0.5 adds 0.175 to the floor of 0.3.
    EXPECT_DOUBLE_EQ(RunnerMotion::energy(0.5, 0), 0.475);
}

TEST(RunnerClocks, EaseContinuouslyToANewSpeed) {
    RunnerClock clock(0.1, 10, 0, 1.2);
    EXPECT_DOUBLE_EQ(clock.phase(15), 0.5);
    EXPECT_DOUBLE_EQ(clock.phase(10), 0);
    EXPECT_DOUBLE_EQ(clock.phase(9), -0.1);
    const RunnerClock before = clock;
    // Setting the speed it already has must leave the clock wholly unchanged, with no new anchor.
    clock.setSpeed(0.1, 12);
    EXPECT_EQ(clock, before);

    const double p = clock.phase(12), v = clock.speed(12);
    clock.setSpeed(0.4, 12);
    EXPECT_DOUBLE_EQ(clock.phase(12), p);
    EXPECT_DOUBLE_EQ(clock.speed(12), v);
    EXPECT_DOUBLE_EQ(clock.targetSpeed(), 0.4);
    // The speed closes in on its target with a time constant of 1.2 s: after 1.2 s it is 0.4 - 0.3
    // / e, about 0.29.
    EXPECT_NEAR(clock.speed(12 + 1.2), 0.4 + (0.1 - 0.4) * std::exp(-1), 1e-12);
    // Phase is the integral of speed.
    const double h = 1e-5;
    EXPECT_NEAR((clock.phase(13 + h) - clock.phase(13 - h)) / (2 * h), clock.speed(13), 1e-8);

    // A change mid-approach keeps both continuous again.
    const double p2 = clock.phase(12.5), v2 = clock.speed(12.5);
    clock.setSpeed(0.05, 12.5);
    EXPECT_NEAR(clock.phase(12.5), p2, 1e-12);
    EXPECT_NEAR(clock.speed(12.5), v2, 1e-12);
    // A change dated before the anchor happens at the anchor.
    clock.setSpeed(0.2, 3);
    EXPECT_NEAR(clock.phase(12.5), p2, 1e-12);

    EXPECT_DOUBLE_EQ(RunnerClock(1, 0, 0, 0).easing, 0.001);
}

TEST(RunnerSwells, BeatsBumpCombineAndAreForgotten) {
    EXPECT_EQ(RunnerSwell::bump(0, 0.04, 0.5), 0);
    EXPECT_EQ(RunnerSwell::bump(-1, 0.04, 0.5), 0);
    const double a = 0.04, r = 0.5;
    // The moment the bump peaks, here 0.04 * ln(26), about 0.13 s after the beat. The bump is
    // scaled to reach exactly 1 there, and it is lower on both sides.
    const double tp = a * std::log((2 * r + a) / a);
    EXPECT_NEAR(RunnerSwell::bump(tp, a, r), 1, 1e-12);
    EXPECT_LT(RunnerSwell::bump(tp * 0.9, a, r), 1);
    EXPECT_LT(RunnerSwell::bump(tp * 1.1, a, r), 1);
    // An attack of 0 is raised to 0.0001, which avoids a division by zero.
    EXPECT_EQ(RunnerSwell::bump(tp, 0, r), RunnerSwell::bump(tp, 0.0001, r));
    EXPECT_EQ(RunnerSwell(0).release, 0.01);

    RunnerSwell swell(0.5);
    EXPECT_EQ(swell.value(3), 0);
    swell.beat(1, 1);
    EXPECT_EQ(swell.value(1), 0);
    EXPECT_NEAR(swell.value(1 + tp), 1, 1e-12);
    swell.beat(1.1, 7);  // strength clamped
    EXPECT_EQ(swell.beats().back().strength, 1);
    EXPECT_LE(swell.value(1.1 + tp), 1);

    RunnerSwell many(0.5);
    // Beats come in from 0.975 back to 0. They are kept sorted by time and limited to 32, so the
    // eight oldest go and the first one left is at 0.2.
    for (int i = 0; i < 40; ++i) many.beat(0.025 * (39 - i), 0.5);  // out of order
    ASSERT_EQ(many.beats().size(), 32u);
    EXPECT_DOUBLE_EQ(many.beats().front().time, 0.025 * 8);
    for (std::size_t i = 1; i < many.beats().size(); ++i)
        EXPECT_LE(many.beats()[i - 1].time, many.beats()[i].time);
    // By 21 the earlier beats are more than 20 s old and are forgotten.
    many.beat(21, 0.5);
    EXPECT_EQ(many.beats().size(), 1u);
}

TEST(RunnerLevels, JumpFirstThenFollow) {
    RunnerLevel level;
    // The first step takes the level as it is, even with no time passed. Later steps need a usable
    // duration, so 0 and NaN change nothing.
    level.step(0.8, 0);
    EXPECT_EQ(level.value(), 0.8);
    level.step(0, 0);
    EXPECT_EQ(level.value(), 0.8);
    level.step(0, nan);
    EXPECT_EQ(level.value(), 0.8);
    level.step(0, 0.6);
    EXPECT_DOUBLE_EQ(level.value(), 0.8 * std::exp(-1));
    const double low = level.value();
    // Falling uses a time constant of 0.6 s and rising one of 0.68 s; the input 5 is clamped to 1.
    level.step(5, 0.68);
    EXPECT_DOUBLE_EQ(level.value(), low + (1 - low) * (1 - std::exp(-1)));
}

TEST(RunnerPaths, PointsParamsAndDistances) {
    struct PointRow {
        double s, x, y;
    };
    // The path starts at (0, 0) and runs along y = 0, down the side x = 100, back along y = 50 and
    // up x = 0. It wraps at 300, so -1 is the point one before the start.
    for (PointRow r : {PointRow{-1, 0, 1}, PointRow{300, 0, 0}, PointRow{0, 0, 0}, PointRow{120, 100, 20},
                       PointRow{160, 90, 50}, PointRow{260, 0, 40}}) {
        SCOPED_TRACE(r.s);
        auto [x, y] = RunnerPath::point(r.s, 100, 50);
        EXPECT_DOUBLE_EQ(x, r.x);
        EXPECT_DOUBLE_EQ(y, r.y);
    }
    EXPECT_EQ(RunnerPath::perimeter(100, 50), 300);
    const double w = 100, h = 50, r = 10;
    EXPECT_DOUBLE_EQ(RunnerPath::param(w - 4, 4, w, h, r), w);  // diagonal of the corner at (w, 0)
    EXPECT_DOUBLE_EQ(RunnerPath::param(30, 0, w, h, r), 30);
    EXPECT_DOUBLE_EQ(RunnerPath::param(r, 0, w, h, r), r);
    // This point is on the far side of the first corner's diagonal, so it belongs to the end of
    // the lap, just under 300, not to its beginning.
    const double justAbove = RunnerPath::param(0.5, 2, w, h, r);
    EXPECT_GT(justAbove, 290);
    EXPECT_LT(justAbove, 300);
    EXPECT_DOUBLE_EQ(RunnerPath::param(w, 25, w, h, r), w + 25);
    EXPECT_DOUBLE_EQ(RunnerPath::param(40, h, w, h, r), w + h + 60);
    EXPECT_DOUBLE_EQ(RunnerPath::param(0, 30, w, h, r), 2 * w + h + 20);
    EXPECT_DOUBLE_EQ(RunnerPath::corner(0, 10, 10), 10);  // on the edge reached after the corner
    EXPECT_DOUBLE_EQ(RunnerPath::corner(10, 0, 10), -10);
    // The distance takes the short way round the lap: from 95 to 5 it crosses the start and is 10,
    // not -90. It is negative when the point is ahead.
    EXPECT_DOUBLE_EQ(RunnerPath::behind(10, 5, 100), -5);
    EXPECT_DOUBLE_EQ(RunnerPath::behind(95, 5, 100), 10);
}

TEST(GlowCadences, EvenRatesAndContentTimes) {
    struct Row {
        int display, wanted, rate;
    };
    // The rate is the display's rate divided by a whole number, the lowest that is not below the
    // wanted one: at 120, wanting 45 gives 60, because 40 is too slow. A wanted rate above the
    // display's gives the display's, a display rate of 0 or less leaves the wanted one, and the
    // result is at least 1.
    for (Row r : {Row{120, 60, 60}, Row{120, 50, 60}, Row{120, 45, 60}, Row{120, 40, 40}, Row{144, 60, 72},
                  Row{60, 60, 60}, Row{90, 60, 90}, Row{0, 30, 30}, Row{60, 200, 60}, Row{60, 0, 1}, Row{-5, 0, 1},
                  Row{60, -7, 1}}) {
        SCOPED_TRACE(testing::Message() << r.display << " " << r.wanted);
        EXPECT_EQ(GlowCadence::evenRate(r.display, r.wanted), r.rate);
    }
    // Content time moves in whole steps from its previous value: 1 + 3 * 0.1 = 1.3 is the first
    // step not before 1.25. It does not go back from 2, and a step of 0 leaves it where it was.
    EXPECT_NEAR(GlowCadence::contentTime(1, 1.25, 0.1), 1.3, 1e-12);
    EXPECT_EQ(GlowCadence::contentTime(2, 1.25, 0.1), 2);
    EXPECT_EQ(GlowCadence::contentTime(1.25, 1.25, 0.1), 1.25);
    EXPECT_EQ(GlowCadence::contentTime(1, 1.25, 0), 1);
}

}  // namespace
}  // namespace tolvin::runnermotion_test
