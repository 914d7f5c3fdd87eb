/*
 * Checks how word chips are laid out in rows, how a chip swells when sung, and which colours it
 * gets. flow starts from the rows of a plain greedy wrap and evens them out without changing their
 * number, and place turns rows into positions. The palette tests then hold each fill and its ink
 * to a minimum contrast on dark and light backdrops. The functions are called with plain values
 * and share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "core/Lyrics/ChipLayout.h"

namespace chiplayout_test {

using namespace tolvin;
using P = ChipLayout::Placement;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Widest row of a flow, gaps included.
double widestRow(const std::vector<P>& ps, const std::vector<double>& widths, double gap) {
    // Widths are summed per row first; gaps are added later because a row of n chips has n - 1 of
    // them.
    std::map<int, double> rows;
    std::map<int, int> counts;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        rows[ps[i].row] += widths[i];
        counts[ps[i].row] += 1;
    }
    double widest = 0;
    for (const auto& [r, w] : rows) widest = std::max(widest, w + gap * (counts[r] - 1));
    return widest;
}

}  // namespace

// x is the chip's centre measured from the middle of its row. Widths 10 and 20 with a gap of 4
// fill 34, from -17 to 17, so the centres are -17 + 5 = -12 and -3 + 10 = 7.
TEST(ChipLayout, FlowTable) {
    struct Case {
        const char* name;
        std::vector<double> widths;
        double maxWidth;
        std::vector<P> placements;
    };
    // In the last case three chips would fit (50 x 3 + 8 = 158 of 170), leaving one alone. Two
    // rows of 104 keep the row count and are narrower. A chip wider than the limit still gets a
    // row, as it cannot be split.
    const std::vector<Case> cases = {
        {"nothing", {}, 100, {}},
        {"one row, centred", {10, 20}, 100, {{-12, 0}, {7, 0}}},
        {"joins at exactly the width", {48, 48}, 100, {{-26, 0}, {26, 0}}},
        {"one chip too wide", {300}, 100, {{0, 0}}},
        {"a wide chip in the middle sits alone", {20, 300, 20}, 100, {{0, 0}, {0, 1}, {0, 2}}},
        {"three and one become two and two", {50, 50, 50, 50}, 170, {{-27, 0}, {27, 0}, {-27, 1}, {27, 1}}},
    };
    for (const auto& c : cases) {
        const auto got = ChipLayout::flow(c.widths, c.maxWidth, 4);
        ASSERT_EQ(got.size(), c.placements.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.placements[i].x, 1e-9) << c.name << " " << i;
            EXPECT_EQ(got[i].row, c.placements[i].row) << c.name << " " << i;
        }
    }
    EXPECT_EQ(ChipLayout::rowCount({}), 0);
}

TEST(ChipLayout, FlowKeepsTheRowCountAndNarrowsTheRows) {
    // Many lines of assorted widths: the balanced flow never changes the plain wrap's count
    // and its widest row is never wider than the plain wrap's.
    std::uint64_t z = 7;
    // A fixed start value makes the 300 lines the same on each run, so a failing line number can
    // be looked up again.
    for (int line = 0; line < 300; ++line) {
        std::vector<double> widths;
        const int n = 1 + static_cast<int>(z % 12);
        for (int i = 0; i < n; ++i) {
            z = z * 6364136223846793005ull + 1442695040888963407ull;
            // The top 24 bits over 2^24 give a fraction below 1, so widths run from 20 to just
            // under 200 and each chip fits the 400 limit.
            widths.push_back(20 + static_cast<double>(z >> 40) / static_cast<double>(1ull << 24) * 180);
        }
        const auto greedyRows = ChipLayout::greedy(widths, 400, 8);
        const auto flowed = ChipLayout::flow(widths, 400, 8);
        ASSERT_EQ(ChipLayout::rowCount(flowed), static_cast<int>(greedyRows.size())) << line;
        // The small allowance covers a balanced limit that is found by approximation or rounding.
        EXPECT_LE(widestRow(flowed, widths, 8), widestRow(ChipLayout::place(greedyRows, widths, 8), widths, 8) + 1e-4);
        // Rows stay in word order.
        for (std::size_t i = 1; i < flowed.size(); ++i) EXPECT_GE(flowed[i].row, flowed[i - 1].row);
    }
}

TEST(ChipLayout, Pop) {
    EXPECT_EQ(ChipLayout::pop(0, 0), 1);
    EXPECT_EQ(ChipLayout::pop(-1, -1), 1);
    // Undefined times must leave the chip at its normal size.
    EXPECT_EQ(ChipLayout::pop(kNaN, kNaN), 1);
    EXPECT_NEAR(ChipLayout::pop(10, -1), 1.1, 1e-9);
    EXPECT_NEAR(ChipLayout::pop(0.173, -1), 1.123, 0.002);  // the swell's overshoot
    EXPECT_NEAR(ChipLayout::pop(10, 0.6), 1, 0.002);        // released
    // Just after the release the chip is still larger than normal, so it does not snap back.
    EXPECT_GT(ChipLayout::pop(10, 0.05), 1.0);
}

TEST(ChipPalette, CalmAndLegible) {
    // All channels are scaled by the same factor to keep the hue: 0.86 / 0.9 takes 0.45 down to
    // 0.43.
    EXPECT_EQ(ChipPalette::calm({0.9, 0.45, 0.0}), PaletteColor(0.86, 0.43, 0.0));
    EXPECT_EQ(ChipPalette::calm({0.5, 0.86, 0.1}), PaletteColor(0.5, 0.86, 0.1));
    const std::vector<PaletteColor> fills = {
        {0.5, 0.5, 0.5}, {0.46, 0.46, 0.46}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 0.6, 0.2}, {0.2, 0.3, 0.9}, {0.99, 0.8, 0.1}};
    for (bool calm : {false, true})
        for (const auto& f : fills) {
            const auto l = ChipPalette::legible(f, calm);
            EXPECT_GE(PaletteColor::contrast(l.fill, l.ink), ChipPalette::minimumContrast) << f.description() << calm;
            // The peak is a rule of the calm variant; without it, fills such as white may stay
            // brighter.
            if (calm) {
                EXPECT_LE(std::max({l.fill.r, l.fill.g, l.fill.b}), ChipPalette::peak + 1e-12);
            }
        }
    // A fill that already carries an ink is kept as it is.
    EXPECT_EQ(ChipPalette::legible({0, 0, 0}, false).fill, PaletteColor(0, 0, 0));
}

TEST(ChipPalette, BackdropSetsTheFills) {
    const PaletteColor accent{0.95, 0.3, 0.2};
    const PaletteColor secondary{0.3, 0.5, 0.8};
    const ChipPalette dark(accent, secondary, true);
    const ChipPalette light(accent, secondary, false);
    // Sung chips stand out from the backdrop: lighter than idle ones on dark, darker than idle
    // ones on light.
    EXPECT_LT(dark.idle.luminance(), dark.sung.luminance());
    EXPECT_GT(light.idle.luminance(), light.sung.luminance());
    for (const auto& p : {dark, light}) {
        EXPECT_GE(PaletteColor::contrast(p.idle, p.idleInk), 4.5);
        EXPECT_GE(PaletteColor::contrast(p.sung, p.sungInk), 4.5);
        EXPECT_GE(PaletteColor::contrast(p.active, p.activeInk), 4.5);
        EXPECT_LE(std::max({p.active.r, p.active.g, p.active.b}), ChipPalette::peak + 1e-12);
    }
}

}  // namespace chiplayout_test
