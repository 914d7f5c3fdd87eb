/*
 * Checks the arithmetic that places a cover and a column of text lines in a view, and how lines
 * scroll, fade and wrap. The view size fixes margins, type size and anchor; row height and gap
 * follow from the type size, and the offsets, blur and edge fade build on those. Opacity, emphasis
 * and wrapping need no layout object and are called on the class. The tables mix ordinary values
 * with zero, negative, NaN and infinite input, which must still give usable numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/Lyrics/SplitLayout.h"

namespace splitlayout_test {

using namespace tolvin;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(SplitLayout, GeometryForViewSizes) {
    struct Case {
        const char* name;
        platform::Size size;
        bool cover;
        double margin;  // textRect's top
        double fontSize;
        double textX;
        double textWidth;
        double anchorY;
    };
    // The margin is a twentieth of the shorter side but at least 12: 600 gives 30, 0 gives 12.
    // Without a cover the type is width / 18, held here between 13 and 28, so 519 / 18 = 28.8
    // becomes 28. The anchor then lies 0.42 down the column, 20 + 0.42 * 760 = 339.2. With a cover
    // it is the cover's centre, 98.8 + 151.2 = 250.
    const std::vector<Case> cases = {
        {"wide view shows the cover", {1000, 600}, true, 30, 0.085 * 302.4, 377.4, 592.6, 250.0},
        {"narrow view, column alone", {400, 800}, false, 20, 400.0 / 18, 20, 360, 339.2},
        {"519 wide never shows it", {519, 900}, false, 25.95, 28, 25.95, 519 - 2 * 25.95, 25.95 + 0.42 * (900 - 2 * 25.95)},
        {"zero view", {0, 0}, false, 12, 13, 12, 0, 12},
        {"negative counts as zero", {-50, -10}, false, 12, 13, 12, 0, 12},
        {"non-finite counts as zero", {kNaN, kInf}, false, 12, 13, 12, 0, 12},
    };
    for (const auto& c : cases) {
        const SplitLayout l(c.size);
        EXPECT_EQ(l.showsCover, c.cover) << c.name;
        EXPECT_NEAR(l.textRect.minY(), c.margin, 0.05) << c.name;
        EXPECT_NEAR(l.fontSize, c.fontSize, 0.05) << c.name;
        EXPECT_NEAR(l.textRect.minX(), c.textX, 0.05) << c.name;
        EXPECT_NEAR(l.textRect.width(), c.textWidth, 0.05) << c.name;
        EXPECT_NEAR(l.anchorY, c.anchorY, 0.1) << c.name;
        EXPECT_DOUBLE_EQ(l.rowHeight, 1.2 * l.fontSize) << c.name;
        EXPECT_DOUBLE_EQ(l.lineGap, 0.62 * l.fontSize) << c.name;
        // A hidden cover leaves both rectangles empty instead of holding stale or partial
        // geometry.
        if (!c.cover) {
            EXPECT_EQ(l.coverRect, platform::Rect{}) << c.name;
            EXPECT_EQ(l.captionRect, platform::Rect{}) << c.name;
        }
        // In a zero view the two margins of 12 would leave -24, so the height has to be clamped.
        EXPECT_GE(l.textRect.height(), 0) << c.name;
    }
    const SplitLayout wide({1000, 600});
    EXPECT_NEAR(wide.coverRect.minX(), 30, 0.01);
    EXPECT_NEAR(wide.coverRect.minY(), 98.8, 0.1);
    EXPECT_NEAR(wide.coverRect.width(), 302.4, 0.01);
    EXPECT_NEAR(wide.titleSize, 18.75, 0.01);
    EXPECT_EQ(wide.barHeight, 3);
    EXPECT_NEAR(wide.captionRect.minY(), wide.coverRect.maxY() + 0.06 * 302.4, 1e-9);
    // The time text hangs below the bar: the bar's height of 3, then half the time's type size.
    EXPECT_NEAR(wide.timeTop(), wide.barTop() + 3 + 0.5 * wide.timeSize, 1e-12);
    EXPECT_EQ(SplitLayout({0, 0}).size, (platform::Size{0, 0}));
}

TEST(SplitLayout, CoverNeedsWidthAndSide) {
    // 520 wide shows the cover only once it has room for a side of 110.
    EXPECT_FALSE(SplitLayout({520, 200}).showsCover);
    // The same width as the line above with more height, so the height alone makes the difference.
    EXPECT_TRUE(SplitLayout({520, 600}).showsCover);
    EXPECT_FALSE(SplitLayout({519, 600}).showsCover);
    const SplitLayout big({4000, 3000});
    EXPECT_TRUE(big.showsCover);
    // Upper bounds rather than exact values, since a huge view should run into the limits on cover
    // and type.
    EXPECT_LE(big.coverRect.width(), SplitLayout::maximumCoverSide);
    EXPECT_LE(big.fontSize, 36);
}

TEST(SplitLayout, OffsetsFollowTheScroll) {
    const SplitLayout l({360, 800});  // type 20: rows of 24, gaps of 12.4
    ASSERT_DOUBLE_EQ(l.rowHeight, 24);
    struct Case {
        std::vector<int> rows;
        double scroll;
        std::vector<double> offsets;
    };
    const std::vector<Case> cases = {
        {{1, 2, 1}, 5, {0, 48.4, 96.8}},
        {{1, 2, 1}, 5.5, {-24.2, 24.2, 72.6}},
        {{1, 2, 1}, 2, {0, 48.4, 96.8}},            // before the first line
        {{1, 2, 1}, 99, {-96.8, -48.4, 0}},         // past the last
        {{1, 2, 1}, kNaN, {0, 48.4, 96.8}},
        {{1, 2, 1}, kInf, {-96.8, -48.4, 0}},
        {{0, -3}, 5, {0, 36.4}},                    // no rows counts as one
        {{}, 5, {}},
    };
    for (const auto& c : cases) {
        const auto got = l.offsets(c.rows, 5, c.scroll);
        ASSERT_EQ(got.size(), c.offsets.size()) << c.scroll;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.offsets[i], 1e-9) << c.scroll << " " << i;
    }
    // The pitch is the rows times 24 plus one gap of 12.4, and zero rows are raised to one.
    EXPECT_DOUBLE_EQ(l.pitch(0), 36.4);
    EXPECT_DOUBLE_EQ(l.pitch(2), 60.4);
    // A very long song: 500 lines stay on the anchor at their own scroll position.
    const std::vector<int> many(500, 2);
    for (int k : {0, 250, 499}) EXPECT_NEAR(l.offsets(many, 0, k)[static_cast<std::size_t>(k)], 0, 1e-6) << k;
}

TEST(SplitLayout, FallOffWithDistance) {
    const SplitLayout l({360, 800});
    struct Case {
        double d, opacity, blur, emphasis;
    };
    // Opacity falls linearly to 0.5 at distance 1, then by a factor of 0.8 per line: 0.5 * 0.64 =
    // 0.32 at 3. Negative distances are dimmed by a further 0.85 at -1 and -3. Blur starts beyond
    // distance 1 with 0.9 per line and stops at 4, where distance 10 would give 8.1. Emphasis is
    // gone by distance 1.
    const std::vector<Case> cases = {
        {0, 1, 0, 1}, {1, 0.5, 0, 0}, {-1, 0.425, 0, 0}, {0.5, 0.75, 0, 0.5}, {3, 0.32, 2 * 20 * 0.045, 0},
        {10, 0.5 * std::pow(0.8, 9), 4, 0}, {-3, 0.32 * 0.85, 2 * 20 * 0.045, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(SplitLayout::opacity(c.d), c.opacity, 1e-12) << c.d;
        EXPECT_NEAR(l.blur(c.d), c.blur, 1e-12) << c.d;
        EXPECT_NEAR(SplitLayout::emphasis(c.d), c.emphasis, 1e-12) << c.d;
    }
    // Full inside the column, fading over two line pitches at each edge.
    const double band = 2.2 * (l.rowHeight + l.lineGap);
    EXPECT_EQ(l.edgeFade(l.textRect.midY()), 1);
    // The band is 2.2 * 36.4 = 80.08 high, so a point 40.04 inside the top edge is half faded.
    EXPECT_NEAR(l.edgeFade(l.textRect.minY() + band / 2), 0.5, 1e-12);
    EXPECT_EQ(l.edgeFade(l.textRect.maxY() + 10), 0);
    EXPECT_EQ(l.edgeFade(kNaN), 0);
}

TEST(SplitLayout, Wrapping) {
    using P = SplitLayout::Placement;
    struct Case {
        const char* name;
        std::vector<double> widths;
        double maxWidth;
        std::vector<P> greedy;
        std::vector<P> balanced;
    };
    // A placement holds a word's centre and its row. With gaps of 10, three words of 50 take
    // exactly 170 and still fit, centred at 25, 85 and 145. Balancing keeps the two rows but evens
    // them out. A word of 300 is neither split nor shrunk; it gets its own row and overflows.
    const std::vector<Case> cases = {
        {"three and one become two and two", {50, 50, 50, 50}, 170,
         {{25, 0}, {85, 0}, {145, 0}, {25, 1}}, {{25, 0}, {85, 0}, {25, 1}, {85, 1}}},
        {"one row stays", {10, 20}, 100, {{5, 0}, {30, 0}}, {{5, 0}, {30, 0}}},
        {"a word wider than the row stands alone", {30, 300, 30}, 100,
         {{15, 0}, {150, 1}, {15, 2}}, {{15, 0}, {150, 1}, {15, 2}}},
        {"nothing", {}, 100, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitLayout::wrap(c.widths, c.maxWidth, 10), c.greedy) << c.name;
        EXPECT_EQ(SplitLayout::balancedWrap(c.widths, c.maxWidth, 10), c.balanced) << c.name;
    }
    EXPECT_EQ(SplitLayout::rowCount({}), 0);
    // The count is the highest row index plus one, so rows 1 and 2 count although no word stands
    // in them.
    EXPECT_EQ(SplitLayout::rowCount({{1, 0}, {2, 3}}), 4);
}

}  // namespace splitlayout_test
