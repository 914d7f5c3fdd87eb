/*
 * Checks the row of bars that moves with the beat and the seeded random numbers behind it. A seed
 * fixes each bar's character. A Drive, built by hand or from a pulse at a given time, then sets
 * the target each bar heads for, and step moves the levels towards those targets and counts new
 * beats. The known answers pin the random streams bit by bit, since any change there would alter
 * every seeded bar.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Lyrics/BeatBars.h"
#include "core/Lyrics/SeededRandom.h"

namespace beatbars_test {

using namespace tolvin;

namespace {
// Negated, this is also the value of lastBeat before any beat has come.
constexpr double kInf = std::numeric_limits<double>::infinity();
}

TEST(SeededRandom, SplitMix64StreamKnownAnswers) {
    // The reference SplitMix64 stream from seed 0.
    SeededRandom rng(0);
    EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng.next(), 0x06C45D188009454Full);
    // Each draw adds gamma to the state once, so the state tells how many numbers were taken.
    EXPECT_EQ(rng.state, 3 * SeededRandom::gamma);
    SeededRandom u(0);
    // unit() uses the same stream: the first output divided by 2^64 is about 0.88331.
    EXPECT_DOUBLE_EQ(u.unit(), 0.8833108082136426);
}

TEST(SeededRandom, TwoRoundHashKnownAnswers) {
    // Without the final xor-shift the same inputs give other numbers.
    const struct {
        std::uint64_t in, mixed;
        double unit;
    } rows[] = {
        {0, 0, 0},
        {1, 0x5692161DBD2F29DEull, 0.33816659450531006},
        {0x9E3779B97F4A7C15ull, 0xE220A838BF5C9DDEull, 0.8833107948303223},
        {1234567, 0xD7CDDB787AFF91E8ull, 0.8429848551750183},
        {~0ull, 0xB4D055FD9B6B1680ull, 0.7063038945198059},
    };
    // The unit values use the top 24 bits of the mix: 0xE220A8 / 2^24 = 0.8833107948. Such
    // fractions are exact in a double, so plain equality is enough.
    for (const auto& r : rows) {
        EXPECT_EQ(SplitMixTwoRounds::mix(r.in), r.mixed) << r.in;
        EXPECT_EQ(SplitMixTwoRounds::unit(r.in), r.unit) << r.in;
        // Zero is left out because its two-round result is 0, and a further xor-shift would keep
        // it 0.
        if (r.in != 0) {
            EXPECT_NE(SplitMixTwoRounds::mix(r.in), LyricsScatter::mix(r.in));
        }
    }
}

// The count is width over pitch, rounded and held between 24 and 40: 1170 / 36 = 32.5 gives 33,
// and 2000 / 36 = 55.6 gives 40. A zero pitch or an undefined or endless width falls back to 24.
TEST(BeatBars, CountFromWidth) {
    const struct {
        double width, pitch;
        int count;
    } rows[] = {{900, 36, 25}, {2000, 36, 40}, {500, 36, 24}, {0, 36, 24},   {900, 0, 24},
                {kInf, 36, 24}, {-5, 36, 24},  {1170, 36, 33}, {882, 36, 25}, {std::nan(""), 36, 24}};
    for (const auto& r : rows) EXPECT_EQ(BeatBars::count(r.width, r.pitch), r.count) << r.width << " " << r.pitch;
}

TEST(BeatBars, SeededCharacterKnownAnswers) {
    // Worked out independently from the bar formulas for seed 42 and 24 bars.
    const BeatBars b(24, 42);
    ASSERT_EQ(b.count(), 24);
    const struct {
        int i;
        BeatBars::Bar bar;
    } rows[] = {
        {0, {0.7101540047744164, 0.05025178553936513, 0.21810264157526102, 0.06343547463578993, 0.015535600341031772,
             0.1704895325997123, 5.981895389905631}},
        {23, {0.842946815916907, 0.04111943532896808, 0.23793369862036964, 0.05813872908532588, 0.021631931401081998,
              0.2758902633050935, 4.969898196386632}},
    };
    for (const auto& r : rows) {
        const auto& got = b.bars[static_cast<std::size_t>(r.i)];
        EXPECT_NEAR(got.gain, r.bar.gain, 1e-12);
        EXPECT_NEAR(got.attack, r.bar.attack, 1e-12);
        EXPECT_NEAR(got.release, r.bar.release, 1e-12);
        EXPECT_NEAR(got.base, r.bar.base, 1e-12);
        EXPECT_NEAR(got.sway, r.bar.sway, 1e-12);
        EXPECT_NEAR(got.rate, r.bar.rate, 1e-12);
        EXPECT_NEAR(got.phase, r.bar.phase, 1e-12);
    }
    // Equality covers the levels and beat counters too, so two rows built from one seed start out
    // identical.
    EXPECT_EQ(b, BeatBars(24, 42));
    EXPECT_NE(b.bars, BeatBars(24, 43).bars);
    EXPECT_EQ(BeatBars::still(24, 42), b.levels);
    // A new row starts at each bar's base level.
    for (std::size_t i = 0; i < b.bars.size(); ++i) EXPECT_EQ(b.levels[i], b.bars[i].base);
    EXPECT_EQ(b.beats, 0u);
    EXPECT_EQ(b.lastBeat, -kInf);
    // A lone bar sits mid-row; its own draws do not depend on the count.
    const BeatBars one(1, 42);
    ASSERT_EQ(one.count(), 1);
    EXPECT_NEAR(one.bars[0].base, b.bars[0].base, 1e-12);
}

// With no bars there is nothing to move, yet the beat must still be counted. A negative count is
// treated as an empty row.
TEST(BeatBars, EmptyRowOnlyCountsBeats) {
    BeatBars b(0, 7);
    EXPECT_EQ(b.count(), 0);
    EXPECT_TRUE(b.isSettled(BeatBars::Drive::silent(), 0));
    b.step(0.1, BeatBars::Drive(1, 1, 1, 3, 3));
    EXPECT_EQ(b.beats, 1u);
    EXPECT_TRUE(BeatBars(-3, 7).bars.empty());
}

TEST(BeatBars, IdleStaysLowAndSettles) {
    BeatBars b(40, 99);
    // The clock values are far apart so that the idle sway is sampled at different points of its
    // cycle.
    for (double clock : {0.0, 1.3, 17.0, 250.5}) {
        const BeatBars::Drive d(0, 0, 0, -kInf, clock);
        for (int i = 0; i < b.count(); ++i) {
            const double t = b.target(i, d);
            EXPECT_GE(t, 0.02);
            EXPECT_LE(t, BeatBars::idleCeiling);
        }
    }
    const auto silent = BeatBars::Drive::silent();
    b.step(0, silent);
    // The starting levels already count as settled when nothing plays.
    EXPECT_TRUE(b.isSettled(silent, 0));
    EXPECT_EQ(b.beats, 0u);  // a drive without a beat counts none
}

TEST(BeatBars, BeatsAreCountedOnceAndKickTheBars) {
    BeatBars b(24, 5);
    BeatDiduv pulse;
    pulse.beat(10, 1);
    pulse.hear(1, 10);
    const BeatBars::Drive d(pulse, 10);
    EXPECT_EQ(d.kick, 1);
    EXPECT_EQ(d.live, 1);
    EXPECT_EQ(d.lastBeat, 10);
    b.step(1.0 / 60, d);
    // The clock has moved on by 0.02 s but the drive still carries the beat of second 10, so it
    // must not be counted again.
    b.step(1.0 / 60, BeatBars::Drive(pulse, 10.02));
    EXPECT_EQ(b.beats, 1u);
    EXPECT_EQ(b.lastBeat, 10);
    double highest = 0;
    // The kick is shared out unevenly among the bars, so the test looks for the highest one
    // instead of a fixed index.
    for (int i = 0; i < b.count(); ++i) highest = std::max(highest, b.target(i, d));
    EXPECT_GT(highest, 0.5);
    EXPECT_FALSE(b.isSettled(d, 0.01));
    // Each beat deals the kick out afresh.
    const double before = b.target(3, d);
    pulse.beat(11, 1);
    b.step(1.0 / 60, BeatBars::Drive(pulse, 11));
    EXPECT_EQ(b.beats, 2u);
    // The same drive is asked twice. The target changes because the row's beat count went from 1
    // to 2.
    EXPECT_NE(b.target(3, d), before);
}

TEST(BeatBars, StepFollowsTheAttackTimeConstant) {
    BeatBars b(3, 1);
    b.bars[0].attack = 0.05;
    b.levels[0] = 0;
    b.lastBeat = 0;  // the drive's beat is counted already, so its share of the kick stays put
    const BeatBars::Drive d(0.8, 0.5, 1, 0, 0);
    const double target = b.target(0, d);
    // The target must lie above the starting level of 0, so that the bar rises and uses its attack
    // time, not its release.
    ASSERT_GT(target, 0.1);
    b.step(0.05, d);
    // A step as long as the attack time, 0.05 s, covers 1 - 1/e of the way, about 63 %.
    EXPECT_NEAR(b.levels[0], target * (1 - std::exp(-1.0)), 1e-12);
}

}  // namespace beatbars_test
