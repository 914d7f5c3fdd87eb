/*
 * Computes how the island around the notch moves, as plain functions of the state and the seconds
 * spent in it. progress() gives the fraction of the way covered, size() applies it between the
 * starting size and the target for the state, and radii() follows from the resulting height.
 * Success and failure are held open for a while and then shrink back, which makes their motion two
 * joined legs. With reduced motion the size change is complete by 0.2 s and the decorative
 * movements are stilled or slowed.
 */
#include "core/FaceUnlock/FaceIslandMotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvin::face_island_motion_test {
namespace {

namespace M = FaceIslandMotion;
using platform::Size;
using St = FaceIslandState;

const Size notch{200, 32};

TEST(FaceIslandMotion, ProgressStartsAtExactlyZeroAndTheOpeningSpringOvershoots) {
    // Elapsed times at or before the start must give exactly 0, so that the first frame shows the
    // starting size.
    for (double t : {0.0, -0.01, -5.0})
        for (bool closing : {false, true})
            for (bool reduce : {false, true}) EXPECT_EQ(M::progress(t, closing, reduce), 0);
    for (double t : {0.2, 0.35, 10.0}) EXPECT_EQ(M::progress(t, false, true), 1);
    // Reference: the closed forms with ζω = 11.668772713333517, ω_d = 9.361639636155997.
    EXPECT_NEAR(M::progress(0.336, false, false), 1.0199, 1e-4);
    // The top lies at t = π / ω_d ≈ 0.336 s, where the overshoot is e^(-11.669 × 0.336) ≈ 0.0199.
    // Scanning finds no higher value elsewhere in the first second.
    double peak = 0;
    for (double t = 0; t < 1; t += 0.001) peak = std::max(peak, M::progress(t, false, false));
    EXPECT_NEAR(peak, 1.0199, 1e-4);
    // Closing is critically damped and does not overshoot: 1 - e^(-x)(1 + x), with x = 0.1 × 2π /
    // 0.34 ≈ 1.848.
    EXPECT_NEAR(M::progress(0.1, true, false), 1 - std::exp(-1.847995678582231) * (1 + 1.847995678582231), 1e-12);
    EXPECT_NEAR(M::progress(3, false, false), 1, 1e-9);
    // At damping 1 the damped frequency is zero, so spring() has to give the critically damped
    // form instead of dividing by it.
    EXPECT_EQ(M::spring(0.1, 0.34, 1), M::close(0.1, 0.34));
}

TEST(FaceIslandMotion, Sizes) {
    // Compact adds 68 points to the notch width and keeps its height. Expanded adds 50 points of
    // height and is 300 wide, or 360 for a failure, but not narrower than compact.
    EXPECT_EQ(M::compactSize(notch), Size(268, 32));
    EXPECT_EQ(M::expandedSize(St::scanning(), notch), Size(300, 82));
    EXPECT_EQ(M::expandedSize(St::failure(false), notch), Size(360, 82));
    EXPECT_EQ(M::largestSize(notch), Size(360, 82));
    // A notch over 292 points: compact, expanded and failure share one width.
    const Size wide{300, 38};
    EXPECT_EQ(M::compactSize(wide).width, 368);
    EXPECT_EQ(M::expandedSize(St::scanning(), wide).width, 368);
    EXPECT_EQ(M::expandedSize(St::failure(true), wide).width, 368);
    EXPECT_EQ(M::largestSize(wide), Size(368, 88));

    // Success and failure count as expanded until their hold ends; at exactly 0.75 s and 2.4 s the
    // target is already compact. Scanning has no hold and stays open.
    struct Case {
        St state;
        double elapsed;
        bool expanded;
        Size target;
    } cases[] = {
        {St::hidden(), 0, false, notch},         {St::arming(), 0, false, {268, 32}},
        {St::ready(), 5, false, {268, 32}},      {St::scanning(), 99, true, {300, 82}},
        {St::success(), 0.749, true, {300, 82}}, {St::success(), 0.75, false, {268, 32}},
        {St::failure(true), 2.39, true, {360, 82}}, {St::failure(true), 2.4, false, {268, 32}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(M::isExpanded(c.state, c.elapsed), c.expanded);
        EXPECT_EQ(M::targetSize(c.state, c.elapsed, notch), c.target);
    }
    // Scanning goes on until the state changes, so it has no settle time. Success and failure take
    // their hold plus 0.7 s: 0.75 + 0.7 = 1.45 and 2.4 + 0.7 = 3.1.
    EXPECT_FALSE(M::settleTime(St::scanning()));
    EXPECT_EQ(M::settleTime(St::hidden()), 0.5);
    EXPECT_EQ(M::settleTime(St::arming()), 1.4);
    EXPECT_EQ(M::settleTime(St::ready()), 0.7);
    EXPECT_DOUBLE_EQ(*M::settleTime(St::success()), 1.45);
    EXPECT_DOUBLE_EQ(*M::settleTime(St::failure(false)), 3.1);
    EXPECT_NE(St::failure(true), St::failure(false));
}

TEST(FaceIslandMotion, SizeFollowsTheSpringsAndStaysContinuousAcrossTheHold) {
    const Size compact = M::compactSize(notch);
    // Opening overshoots: a 50-point drop briefly drops about 51, and the radii grow past 14 and 24.
    const Size over = M::size(St::scanning(), 0.336, compact, notch, false);
    EXPECT_NEAR(over.height - 32, 50 * 1.0199, 0.01);
    const auto r = M::radii(over.height, notch);
    EXPECT_GT(r.top, 14);
    EXPECT_GT(r.bottom, 24);

    for (auto [state, hold] : {std::pair{St::success(), 0.75}, std::pair{St::failure(true), 2.4}}) {
        // Compares the last representable moment before the hold ends with the end itself. At 0.75
        // s the opening spring is still slightly off its target, so closing has to start from the
        // size reached; starting from the target would show a small jump.
        const Size before = M::size(state, std::nextafter(hold, 0.0), compact, notch, false);
        const Size at = M::size(state, hold, compact, notch, false);
        EXPECT_NEAR(before.width, at.width, 1e-9);
        EXPECT_NEAR(before.height, at.height, 1e-9);
        EXPECT_NEAR(M::size(state, hold + 5, compact, notch, false).width, compact.width, 1e-9);
    }
    // Hidden always closes, even from below the notch: no overshoot on the way.
    for (double t = 0; t < 1; t += 0.01) {
        // Growing from 100 to 200 points would suggest the opening spring, which would push the
        // island past the notch.
        const Size s = M::size(St::hidden(), t, {100, 10}, notch, false);
        EXPECT_LE(s.width, notch.width + 1e-9);
    }
    EXPECT_EQ(M::size(St::ready(), 0.2, {300, 82}, notch, true), compact);  // reduced motion: done at 0.2 s
}

TEST(FaceIslandMotion, Radii) {
    // Both radii follow (height - 32) / 50, held between 0 and 1.2: at 500 the top is 6 + 8 × 1.2
    // = 15.6 and the bottom 10 + 14 × 1.2 = 26.8. NaN gives the smallest radii.
    struct Case {
        double height, top, bottom;
    } cases[] = {{32, 6, 10}, {82, 14, 24}, {20, 6, 10}, {500, 15.6, 26.8}, {std::nan(""), 6, 10}};
    for (const auto& c : cases) {
        const auto r = M::radii(c.height, notch);
        EXPECT_DOUBLE_EQ(r.top, c.top);
        EXPECT_DOUBLE_EQ(r.bottom, c.bottom);
    }
}

TEST(FaceIslandMotion, CurvesAndReducedMotion) {
    EXPECT_EQ(M::sweep(0.55, true), 0);
    EXPECT_DOUBLE_EQ(M::sweep(1.65, false), 0.5);
    EXPECT_EQ(M::sweep(-1, false), 0);
    // The blink comes round every 2.4 s and is fully shut at 1.28 s. A plain wrap of -1.12 would
    // land on 1.28, so times before the start are kept open separately.
    EXPECT_EQ(M::eyesOpen(1.28, true), 1);
    EXPECT_NEAR(M::eyesOpen(1.28, false), 0, 1e-12);
    EXPECT_NEAR(M::eyesOpen(2.4 + 1.28, false), 0, 1e-12);
    EXPECT_EQ(M::eyesOpen(1.36, false), 1);
    EXPECT_EQ(M::eyesOpen(0, false), 1);
    EXPECT_EQ(M::eyesOpen(-1.12, false), 1);
    EXPECT_EQ(M::shake(0.1, true), 0);
    // The swing is cut to exactly 0 by 0.5 s; a decaying wave alone would not come to rest.
    EXPECT_EQ(M::shake(0.5, false), 0);
    EXPECT_EQ(M::shake(0, false), 0);
    EXPECT_NEAR(M::shake(0.1, false), 7 * std::exp(-0.7) * std::sin(1.3 * M_PI), 1e-12);
    EXPECT_DOUBLE_EQ(M::diduv(0.8, false), 1);
    EXPECT_DOUBLE_EQ(M::diduv(1.6, true), 1);  // still breathing, at half the rate
    EXPECT_EQ(M::arcLength(0.4, true), 0.3);
    EXPECT_DOUBLE_EQ(M::arcLength(0.4, false), 0.33);
    EXPECT_EQ(M::contentOpacity(0.16, false), 0);
    EXPECT_EQ(M::contentOpacity(0.36, false), 1);
    EXPECT_EQ(M::contentOpacity(0.2, true), 1);
    EXPECT_EQ(M::checkTrim(0.08, false), 0);
    EXPECT_EQ(M::checkTrim(0.36, false), 1);
    // Under reduced motion the check appears whole at once after the start instead of being drawn.
    EXPECT_EQ(M::checkTrim(0.01, true), 1);
    EXPECT_EQ(M::checkTrim(0, true), 0);
    EXPECT_EQ(M::faceOpacity(0.08, false), 0);
    // The reduced fade lasts 0.2 s, so 0.08 s is 0.4 of the way.
    EXPECT_DOUBLE_EQ(M::faceOpacity(0.08, true), 1 - M::easeOut(0.4));
    EXPECT_EQ(M::armingTrim(0.6, false), 1);
    EXPECT_EQ(M::armingRingOpacity(0.9), 1);
    // The ring is gone by 1.3 s, before the 1.4 s at which arming settles.
    EXPECT_EQ(M::armingRingOpacity(1.3), 0);
    EXPECT_EQ(M::easeOut(std::nan("")), 0);
}

}  // namespace
}  // namespace tolvin::face_island_motion_test
