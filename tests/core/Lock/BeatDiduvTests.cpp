/*
 * Checks the beat envelope against worked values: a kick that decays exponentially, a live share
 * that fades out after the last beat, and a smoothed loudness level that feeds the energy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Lock/BeatDiduv.h"

namespace beatdiduvtests_test {

using tolvin::BeatDiduv;

TEST(BeatDiduv, StartsSilentAndBreathesBeforeTheFirstBeat) {
    const BeatDiduv p;
    EXPECT_EQ(p.lastBeat, -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(p.lastAdvance);
    EXPECT_EQ(p.travel, 0);
    EXPECT_EQ(p.kick(5), 0);
    EXPECT_EQ(p.live(5), 0);
    EXPECT_NEAR(p.energy(0), 0.15, 1e-12);
    EXPECT_NEAR(p.energy(3.5), 0.40, 1e-12);
}

TEST(BeatDiduv, BeatKicksAndStaysLiveThenHandsOver) {
    BeatDiduv p;
    p.beat(10, 1.7);
    EXPECT_EQ(p.strength, 1);
    EXPECT_NEAR(p.kick(10), 1, 1e-12);
    EXPECT_NEAR(p.kick(10.26), std::exp(-1.0), 1e-12);
    EXPECT_EQ(p.kick(9), 0);  // a beat in the future
    // The live share holds at 1 for 2.5 s, then falls in a line to 0 at 4 s. At 13.25 the beat is
    // 3.25 s old: (4 - 3.25) / 1.5 = 0.5.
    const struct {
        double t, live;
    } rows[] = {{10, 1}, {12.5, 1}, {13.25, 0.5}, {14, 0}, {20, 0}, {9, 1}};
    for (const auto& r : rows) EXPECT_NEAR(p.live(r.t), r.live, 1e-12) << r.t;
    p.beat(11, std::nan(""));
    EXPECT_EQ(p.strength, 0);
}

TEST(BeatDiduv, LevelRisesFastAndFallsSlowly) {
    BeatDiduv p;
    p.hear(1, 0);
    // A rise covers 0.35 of the gap per call, a fall only 0.08.
    EXPECT_NEAR(p.level, 0.35, 1e-12);
    p.hear(0, 0);
    EXPECT_NEAR(p.level, 0.35 - 0.08 * 0.35, 1e-12);
    p.hear(5, 0);  // clamped to 1
    EXPECT_NEAR(p.level, 0.322 + 0.35 * (1 - 0.322), 1e-12);
    p.beat(0, 1);
    EXPECT_NEAR(p.energy(1), std::min(0.9 * p.level + 0.25, 1.0), 1e-12);
}

}  // namespace beatdiduvtests_test
