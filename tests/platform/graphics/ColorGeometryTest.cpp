/*
 * Checks colour values and plane geometry against results small enough to work out by hand.
 * Colours go through hex parsing, premultiplying and back, mixing and hue conversion; rectangles
 * and points go through set operations, transforms and the flip between y-up and y-down axes.
 * Exact comparison is used where the arithmetic allows it, and a small tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Color.h"
#include "platform/foundation/Geometry.h"

namespace colorgeometrytest {

using namespace platform;

TEST(Color, ParsingPremultiplyingAndMixing) {
    EXPECT_EQ(Color::parseHex("#FF8000"), Color::rgba8(255, 128, 0));
    EXPECT_EQ(Color::parseHex(" \t0a0B0c "), Color::rgba8(10, 11, 12));
    EXPECT_EQ(Color::parseHex("#11223344"), Color::rgba8(0x11, 0x22, 0x33, 0x44));
    for (const char* bad : {"", "#", "12345", "#GGGGGG", "##112233", "1122334", "0x112233"})
        EXPECT_FALSE(Color::parseHex(bad)) << bad;

    Color c(1, 0.5, 0, 0.5);
    PremultipliedColor p = c.premultiplied();
    EXPECT_DOUBLE_EQ(p.r, 0.5);
    EXPECT_DOUBLE_EQ(p.g, 0.25);
    EXPECT_TRUE(Color::fromPremultiplied(p).isClose(c, 1e-12));
    // With alpha 0 there is no colour to divide back out, so the result is clear whatever the
    // colour fields held.
    EXPECT_EQ(Color::fromPremultiplied({0.3, 0.3, 0.3, 0}), Color::clear());
    std::uint8_t px[4];
    // Out-of-range input is clamped before it becomes a byte: NaN and -1 give 0, and 2 gives 255.
    Color(std::nan(""), 2, -1, 1).toPremultipliedRGBA8(px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);
    EXPECT_TRUE(Color::black().mix(Color::white(), 0.25).isClose(Color::white(0.25)));
    EXPECT_NEAR(Color::white().relativeLuminance(), 1, 1e-9);
    EXPECT_NEAR(Color::black().relativeLuminance(), 0, 1e-9);
    EXPECT_DOUBLE_EQ(Color::red().opacity(0.5).a, 0.5);
    EXPECT_TRUE(Color::hsb(0, 1, 1).isClose(Color(1, 0, 0)));
    EXPECT_TRUE(Color::hsb(2.0 / 3, 1, 1).isClose(Color(0, 0, 1)));
}

TEST(Geometry, RectsAndTransforms) {
    Rect a{0, 0, 10, 10}, b{5, 5, 10, 10};
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
    EXPECT_TRUE(a.intersection({20, 20, 1, 1}).isEmpty());
    EXPECT_TRUE(a.contains({0, 0}));
    EXPECT_FALSE(a.contains({10, 5}));
    // The insets run top, left, bottom, right: x = 2, y = 1, width 10 - 2 - 4 = 4, height 10 - 1 -
    // 3 = 6.
    EXPECT_EQ(a.inset({1, 2, 3, 4}), Rect(2, 1, 4, 6));
    // Edges move outward to the half-unit grid: 0.2 goes down to 0 and 1.2 up to 1.5.
    EXPECT_EQ(Rect(0.2, 0.2, 1, 1).integral(2), Rect(0, 0, 1.5, 1.5));

    // The receiver is applied first: (1 + 10) * 2 = 22, whereas scaling first would give 12.
    auto t = AffineTransform::translation(10, 0).concatenating(AffineTransform::scaling(2, 2));
    EXPECT_EQ(t.apply(Point{1, 1}), Point(22, 2));
    Point back = t.inverted().apply(Point{22, 2});
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    // A scale of zero has no inverse, and identity is the agreed answer.
    EXPECT_TRUE(AffineTransform::scaling(0, 1).inverted().isIdentity());
    // A quarter turn takes (x, y) to (-y, x), so the box spans x -20 to 0 and y 0 to 10.
    Rect r = AffineTransform::rotation(M_PI / 2).apply(Rect{0, 0, 10, 20});
    EXPECT_NEAR(r.minX(), -20, 1e-9);
    EXPECT_NEAR(r.width(), 20, 1e-9);
    EXPECT_NEAR(r.height(), 10, 1e-9);
}

TEST(Geometry, YUpAndYDownConversions) {
    // A window 200 high whose frame's top is at y = 900 on a y-up screen.
    const double top = 900;
    Rect yUp{100, 750, 40, 30};  // spans y 750..780 upward
    Rect yDown = yDownFromYUp(yUp, top);
    EXPECT_EQ(yDown, Rect(100, 120, 40, 30));  // 900 - 780 = 120 from the top
    EXPECT_EQ(yUpFromYDown(yDown, top), yUp);
    // A point has no height to subtract, so its flip is just top - y.
    EXPECT_EQ(yDownFromYUp(Point{5, 900}, top), Point(5, 0));
    EXPECT_EQ(yUpFromYDown(Point{5, 200}, top), Point(5, 700));
    // Empty rects and zero sizes pass through unchanged in size.
    EXPECT_EQ(yDownFromYUp(Rect{0, 10, 0, 0}, top).size, Size(0, 0));
}

}  // namespace colorgeometrytest
