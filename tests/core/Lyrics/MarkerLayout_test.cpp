/*
 * Checks the geometry, timing and colours of the marker block behind the sung word, and the
 * torn-slice effect that goes with it. A small hand-made timeline feeds the block tests, which ask
 * for the block at a given age after a word's onset. The tear tests go from a seed, made of the
 * word's text and start, to a list of band offsets, and then to each band's shift over time. Odd
 * input such as NaN, infinities and indexes out of range is tried throughout, since these
 * functions have to give a defined answer for it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Lyrics/LyricsScatter.h"
#include "core/Lyrics/MarkerLayout.h"

namespace markerlayout_test {

using namespace tolvin;
using M = MarkerLayout;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Line 0: three words from 10 s, half a second apart; line 1: two words from 20 s.
LyricsTimeline song() {
    std::vector<std::vector<ScriptWord>> lines(2);
    // Words start at 10, 10.5 and 11 s and last 0.4 s, which leaves a 0.1 s gap before the next
    // one.
    for (int i = 0; i < 3; ++i) lines[0].push_back({"w", 10 + 0.5 * i, 10.4 + 0.5 * i, 0, true});
    for (int i = 0; i < 2; ++i) lines[1].push_back({"v", 20 + 0.5 * i, 20.4 + 0.5 * i, 1, true});
    return LyricsTimeline(std::move(lines));
}

double after(int w, double age) { return song().words()[static_cast<std::size_t>(w)].start - LyricsTimeline::onset + age; }

}  // namespace

TEST(MarkerLayout, SetTable) {
    struct Case {
        const char* name;
        std::vector<double> widths;
        double room;
        double scale;
        int rows;
        std::vector<M::Place> places;  // checked when given
    };
    // Places are word centres about the middle of the set. Three words of 40 with gaps of 10 span
    // 140, so the centres are -50, 0 and 50. Four words of 100 in a room of 100 take four rows
    // until two fit side by side: 210 x 0.92^8 is 107.8, still too wide, and 210 x 0.92^9 is 99.2,
    // which gives two rows. Shrinking ends after 20 steps even when four rows remain.
    const std::vector<Case> cases = {
        {"nothing", {}, 500, 1, 0, {}},
        {"one word", {80}, 500, 1, 1, {{0, 0, 0, 80}}},
        {"one word wider than the room", {800}, 500, 1, 1, {{0, 0, 0, 800}}},
        {"three short words, one row", {40, 40, 40}, 1000, 1, 1, {{0, -50, 0, 40}, {0, 0, 0, 40}, {0, 50, 0, 40}}},
        {"four short words stack", {40, 40, 40, 40}, 1000, 1, 2,
         {{0, -25, -15, 40}, {0, 25, -15, 40}, {1, -25, 15, 40}, {1, 25, 15, 40}}},
        {"four rows shrink until three", {100, 100, 100, 100}, 100, std::pow(0.92, 9), 2, {}},
        {"cannot fit even at the least scale", {1000, 1000, 1000, 1000}, 100, std::pow(0.92, 20), 4, {}},
    };
    for (const auto& c : cases) {
        const M::Setting s = M::set(c.widths, 10, c.room, 30);
        EXPECT_NEAR(s.scale, c.scale, 1e-12) << c.name;
        EXPECT_EQ(s.rows, c.rows) << c.name;
        // Stops here on a wrong size, as the loop below indexes both lists together.
        ASSERT_EQ(s.places.size(), c.widths.size()) << c.name;
        for (std::size_t i = 0; i < c.places.size(); ++i) {
            EXPECT_EQ(s.places[i].row, c.places[i].row) << c.name << i;
            EXPECT_NEAR(s.places[i].x, c.places[i].x, 1e-9) << c.name << i;
            EXPECT_NEAR(s.places[i].y, c.places[i].y, 1e-9) << c.name << i;
            EXPECT_NEAR(s.places[i].width, c.places[i].width, 1e-9) << c.name << i;
        }
    }
    // The greedy wrap allows a hair of slack at the limit.
    EXPECT_EQ(M::wrap({50, 50}, 10, 110 - 1e-10).size(), 1u);
    // The pair needs 50 + 10 + 50 = 110, so a limit short by a real 0.01 breaks the row, unlike
    // the rounding-sized shortfall above.
    EXPECT_EQ(M::wrap({50, 50}, 10, 109.99).size(), 2u);
}

TEST(MarkerLayout, Block) {
    const LyricsTimeline t = song();
    EXPECT_EQ(M::block(t, 1, after(1, 0.05), true), std::nullopt);  // another line is sung
    // Before the onset of the song's first word there is no block, even though the line exists.
    EXPECT_EQ(M::block(t, 0, after(0, -0.01), true), std::nullopt);
    EXPECT_EQ(M::block(t, 5, after(0, 1), true), std::nullopt);
    EXPECT_EQ(M::block(t, -1, after(0, 1), true), std::nullopt);
    EXPECT_EQ(M::block(t, 0, kNaN, true), std::nullopt);
    EXPECT_EQ(M::block(LyricsTimeline({}), 0, 1, true), std::nullopt);

    // The first word of a line fades in rather than sliding.
    const auto first = M::block(t, 0, after(0, 0.06), true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->word, 0);
    EXPECT_EQ(first->from, std::nullopt);
    EXPECT_EQ(first->progress, 1);
    // The fade is half way at 0.06 s, the same age at which the slide of a later word is half way.
    EXPECT_NEAR(first->opacity, 0.5, 1e-9);
    EXPECT_EQ(first->drop, 0);
    // A later word slides from the one before until the glide ends.
    const auto sliding = M::block(t, 0, after(2, 0.06), true);
    ASSERT_TRUE(sliding);
    EXPECT_EQ(sliding->word, 2);
    EXPECT_EQ(sliding->from, 1);
    EXPECT_NEAR(sliding->progress, 0.5, 1e-9);
    EXPECT_EQ(sliding->opacity, 1);
    const auto landed = M::block(t, 0, after(2, 0.3), true);
    // Once the glide is over there is no word to slide from, so from is cleared instead of being
    // kept with a progress of 1.
    EXPECT_EQ(landed->from, std::nullopt);
    EXPECT_EQ(landed->drop, 1);
    EXPECT_NEAR(M::block(t, 0, after(2, 0.122), true)->drop, 0.5, 1e-9);
    // Without motion the block stands still and whole.
    const auto still = M::block(t, 1, after(4, 0.01), false);
    ASSERT_TRUE(still);
    EXPECT_EQ(*still, (M::Block{1, std::nullopt, 1, 1, 1, still->age}));
}

TEST(MarkerLayout, ShearOpacityAndPaint) {
    EXPECT_EQ(M::shear(0, 1), 0);
    EXPECT_EQ(M::shear(1, 1), 0);
    EXPECT_EQ(M::shear(kNaN, 1), 0);
    // The lean is zero at both ends of the slide and greatest half way, with its sign taken from
    // the direction of travel.
    EXPECT_NEAR(M::shear(0.5, 1), M::lean, 1e-15);
    EXPECT_NEAR(M::shear(0.5, -1), -M::lean, 1e-15);
    // The word under the block is at 1, words already passed at 0.6 and words still to come at
    // 0.8. With no block on the line, words are treated as still to come.
    EXPECT_EQ(M::opacity(2, std::nullopt), 0.8);
    EXPECT_EQ(M::opacity(1, 2), 0.6);
    EXPECT_EQ(M::opacity(2, 2), 1);
    EXPECT_EQ(M::opacity(3, 2), 0.8);

    struct Case {
        std::vector<M::Colour> candidates;
        bool dark;
    };
    const std::vector<Case> cases = {
        {{}, false}, {{}, true}, {{{1, 0, 0}}, true}, {{{1, 1, 0.2}}, false}, {{{0.1, 0.1, 0.1}}, true},
        {{{0.2, 0.6, 0.9}, {1, 1, 1}}, false}, {{{1, 1, 1}}, true},
    };
    for (const auto& c : cases) {
        const auto [block, ink] = M::paint(c.candidates, c.dark);
        // Holds for an empty candidate list and for pure white too, so paint has to adjust a
        // colour or fall back when no candidate is readable as given.
        EXPECT_GE(M::contrast(block, ink), 4.6) << c.candidates.size() << c.dark;
        if (c.dark) {
            EXPECT_LE(std::max({block[0], block[1], block[2]}), M::blockPeak + 1e-12);
        }
    }
    // Grey on a light backdrop only darkens toward black under white ink.
    const auto grey = M::paint({}, false);
    EXPECT_LT(grey.first[0], 0.5);
    EXPECT_EQ(grey.second, (M::Colour{1, 1, 1}));
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, the greatest contrast there is.
    EXPECT_NEAR(M::contrast({1, 1, 1}, {0, 0, 0}), 21, 1e-12);
    // Channels are clamped to 0 to 1 and NaN counts as 0 before the luminance is taken.
    EXPECT_EQ(M::luminance({2, -1, kNaN}), M::luminance({1, 0, 0}));
}

TEST(SliceTear, SeedsAndOffsets) {
    EXPECT_EQ(SliceTear::seed("love", 12.345), 0xce3adbad7117bfc8ull);
    EXPECT_EQ(SliceTear::seed("love", -2.5), 0x31c524528ee879cdull);
    EXPECT_EQ(SliceTear::seed("", 0), 0xcbf29ce484222325ull);
    // The start enters the seed in whole milliseconds, so 12345 and 12346 give different tears for
    // the same word.
    EXPECT_NE(SliceTear::seed("love", 12.345), SliceTear::seed("love", 12.346));
    const std::vector<double> expected = {0.126454, -0.200446, 0.255852, -0.194062, 0.185443, -0.274721, 0.202951};
    const auto offsets = SliceTear::offsets(0xce3adbad7117bfc8ull);
    ASSERT_EQ(offsets.size(), expected.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_NEAR(offsets[i], expected[i], 1e-6);
    // Checks the limits over many seeds: 6 to 10 bands, each shifted by at least 0.105 and at most
    // 0.3, so no band looks unmoved.
    for (std::uint64_t s = 0; s < 300; ++s) {
        const auto o = SliceTear::offsets(s * 7919);
        ASSERT_GE(o.size(), 6u);
        ASSERT_LE(o.size(), 10u);
        for (double v : o) {
            EXPECT_GE(std::abs(v), 0.3 * 0.35 - 1e-12);
            EXPECT_LE(std::abs(v), 0.3);
        }
    }
}

TEST(SliceTear, SeedOfAnyStartIsDefined) {
    // Times beyond the 64-bit millisecond range are clamped and NaN counts as 0, so a broken
    // clock still gives one stable tear; ordinary starts are untouched.
    const std::uint64_t key = LyricsScatter::id("love");
    // This is 2^63 - 1024, the largest double below 2^63. The limit of the integer type itself
    // would round up to 2^63 as a double, and converting that back is undefined.
    const std::uint64_t top = static_cast<std::uint64_t>(std::int64_t{9223372036854774784});
    const std::uint64_t bottom = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    struct Case {
        double start;
        std::uint64_t seed;
    };
    // The seed is the word's id XORed with the rounded milliseconds. 0.0004 s rounds to 0 and
    // leaves the id as it is, while 0.0005 s and -0.0005 s round away from zero to 1 and -1.
    const std::vector<Case> cases = {
        {kNaN, key}, {kInf, key ^ top}, {1e300, key ^ top}, {9.3e15, key ^ top}, {-kInf, key ^ bottom},
        {-1e300, key ^ bottom}, {0.0004, key}, {0.0005, key ^ 1}, {-0.0005, key ^ static_cast<std::uint64_t>(-1ll)},
        {1e12, key ^ static_cast<std::uint64_t>(1000000000000000ll)},
    };
    for (const auto& c : cases) EXPECT_EQ(SliceTear::seed("love", c.start), c.seed) << c.start;
}

TEST(SliceTear, Timing) {
    // Each band runs 0.18 s and starts 0.015 s after the one before: six bands take 0.18 + 5 x
    // 0.015 = 0.255 s. No bands still gives 0.18, not less.
    EXPECT_NEAR(SliceTear::duration(6), 0.255, 1e-12);
    EXPECT_NEAR(SliceTear::duration(10), 0.315, 1e-12);
    EXPECT_NEAR(SliceTear::duration(0), 0.18, 1e-12);
    EXPECT_TRUE(SliceTear::isActive(0, 6));
    EXPECT_FALSE(SliceTear::isActive(0.255, 6));
    EXPECT_FALSE(SliceTear::isActive(-0.01, 6));
    EXPECT_FALSE(SliceTear::isActive(kNaN, 6));
    const std::vector<double> o = {0.2, -0.2, 0.2, -0.3};
    EXPECT_EQ(SliceTear::shift(o, 3, 0.0), -0.3);
    EXPECT_EQ(SliceTear::shift(o, 3, 0.045), -0.3);  // band 3 starts 0.045 s in
    EXPECT_GT(SliceTear::shift(o, 3, 0.06), -0.3);
    EXPECT_EQ(SliceTear::shift(o, 0, 0.18), 0);
    EXPECT_EQ(SliceTear::shift(o, 4, 0.01), 0);
    EXPECT_EQ(SliceTear::shift(o, -1, 0.01), 0);
    EXPECT_EQ(SliceTear::splitWidth(0), 2);
    EXPECT_EQ(SliceTear::splitWidth(1.0 / 30), 0);
    EXPECT_EQ(SliceTear::splitWidth(-0.01), 0);
    struct Case {
        double points;
        bool motion, enabled, applies;
    };
    for (const auto& c : std::vector<Case>{{28, true, true, true}, {27.9, true, true, false}, {40, false, true, false},
                                           {40, true, false, false}, {kNaN, true, true, false}})
        EXPECT_EQ(SliceTear::applies(c.points, c.motion, c.enabled), c.applies) << c.points;
}

}  // namespace markerlayout_test
