/*
 * Checks how a lyric line's distance from the scroll position sets its angle, height, size,
 * squash, opacity and blur. One test pins single rows at whole distances, the next checks which
 * lines come back for a scroll position and a line count, and the last checks the text size
 * derived from a radius.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/Lyrics/LoupeLayout.h"

namespace loupelayout_test {

using namespace tolvin;
using L = LoupeLayout;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<int> lines(const std::vector<L::Row>& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r.line);
    return out;
}
}  // namespace

TEST(LoupeLayout, RowsAtWholeOffsets) {
    struct Case {
        int d;
        double angle, y, scale, squash, opacity, blur;
    };
    // The angle grows by 0.36 per line and y is its sine, so two lines away gives 0.72 and sin
    // 0.72 = 0.6594. A fifth line would sit at 1.8, past a quarter turn, and has no row.
    const std::vector<Case> cases = {
        {0, 0, 0, 1, 1, 1, 0},
        {1, 0.36, 0.3523, 0.7021, 0.9583, 0.9175, 0.1417},
        {2, 0.72, 0.6594, 0.5532, 0.8387, 0.6901, 0.4252},
        {3, 1.08, 0.8820, 0.4473, 0.6564, 0.3761, 0.7087},
        {4, 1.44, 0.9915, 0.3198, 0.4348, 0.0002, 0.9921},
    };
    for (const auto& c : cases)
        for (int sign : {1, -1}) {
            const auto r = L::row(10 + sign * c.d, 10);
            ASSERT_TRUE(r) << c.d;
            EXPECT_NEAR(r->angle, sign * c.angle, 1e-9) << c.d;
            EXPECT_NEAR(r->y, sign * c.y, 1e-4) << c.d;
            EXPECT_NEAR(r->scale, c.scale, 1e-4) << c.d;
            EXPECT_NEAR(r->squash, c.squash, 1e-4) << c.d;
            EXPECT_NEAR(r->opacity, c.opacity, 1e-4) << c.d;
            EXPECT_NEAR(r->blur, c.blur, 1e-4) << c.d;
        }
    EXPECT_EQ(L::row(15, 10), std::nullopt);
    EXPECT_EQ(L::row(0, kNaN), std::nullopt);
}

TEST(LoupeLayout, VisibleRows) {
    struct Case {
        const char* name;
        double scroll;
        int count;
        std::vector<int> lines;
    };
    const std::vector<Case> cases = {
        {"one line", 0, 1, {0}},
        {"before the first line", -3, 10, {0, 1}},
        {"far before", -5, 10, {}},
        {"middle of a long song", 60, 120, {56, 57, 58, 59, 60, 61, 62, 63, 64}},
        {"halfway between", 2.5, 10, {0, 1, 2, 3, 4, 5, 6}},
        {"past the end", 125, 120, {}},
        {"no lines", 0, 0, {}},
        {"not a number", kNaN, 10, {}},
        {"infinity", kInf, 10, {}},
        {"huge", 1e300, 10, {}},
        {"hugely negative", -1e300, 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(L::rows(c.scroll, c.count)), c.lines) << c.name;
    const auto half = L::rows(2.5, 10);
    const auto& above = half[2];
    const auto& below = half[3];
    EXPECT_NEAR(above.angle, -0.18, 1e-12);
    EXPECT_NEAR(below.angle, 0.18, 1e-12);
    EXPECT_NEAR(above.scale, below.scale, 1e-12);
    EXPECT_EQ(above.blur, 0);
    EXPECT_EQ(below.blur, 0);
    const auto one = L::rows(0, 1);
    EXPECT_EQ(one[0], (L::Row{0, 0, 0, 1, 1, 1, 0}));
}

TEST(LoupeLayout, Points) {
    struct Case {
        double radius, points;
    };
    // The size is 0.24 of the radius held between 15 and 46: 100 gives 24, 1000 stops at 46, and
    // NaN takes the lower limit.
    for (const auto& c : std::vector<Case>{{0, 15}, {62.5, 15}, {100, 24}, {191.7, 46}, {1000, 46}, {kNaN, 15}, {-kInf, 15}, {kInf, 46}})
        EXPECT_NEAR(L::points(c.radius), c.points, 0.01) << c.radius;
}

}  // namespace loupelayout_test
