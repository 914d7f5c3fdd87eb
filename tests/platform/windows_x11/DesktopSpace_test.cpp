// The one conversion between X's root window (y down from the top-left of the X screen) and our
// global points (y up from the bottom-left of the first screen).
#include <gtest/gtest.h>

#include "platform/windows/X11WindowServerImpl.h"

namespace desktop_space_test {

using platform::DesktopSpace;
using platform::Point;
using platform::Rect;

TEST(DesktopSpace, PointsAndRectanglesConvertBothWaysAroundTheFirstScreen) {
    // The first screen's left edge at X x 100, its bottom edge at X y 800 (a second screen above it).
    const DesktopSpace space{100, 800};
    struct Case {
        int rootX, rootY;
        Point global;
    } cases[] = {
        {100, 800, {0, 0}},       // the first screen's bottom-left corner
        {100, 0, {0, 800}},       // 800 points above it
        {0, 1000, {-100, -200}},  // left of and below it
        {1380, 32, {1280, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rootX) + "," + std::to_string(c.rootY));
        EXPECT_EQ(space.toGlobal(c.rootX, c.rootY), c.global);
        EXPECT_EQ(space.toRoot(c.global), Point(c.rootX, c.rootY));
    }

    // A root rectangle's top-left corner becomes the global rectangle's top edge.
    const Rect global = space.toGlobal(200, 100, 300, 50);
    EXPECT_EQ(global, Rect(100, 650, 300, 50));
    int x = 0, y = 0;
    unsigned w = 0, h = 0;
    space.toX(global, x, y, w, h);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 50u);
    // Whole pixels, never an empty window.
    space.toX(Rect(0.4, 0.4, 0.2, 0), x, y, w, h);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);

    // A global point to the content of a window (top-left origin, y down).
    EXPECT_EQ(DesktopSpace::toWindow(Rect(100, 650, 300, 50), Point(110, 690)), Point(10, 10));
}

}  // namespace desktop_space_test
