#include "app/FirstRun/BubbleShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FirstRunShots.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace tolvin::bubble_shape_test {
namespace {

namespace ui = platform::ui;
using platform::Color;
using platform::Rect;

TEST(BubbleShape, TheTailKeepsClearOfTheCorners) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        BubbleShape::Edge edge;
        Rect r;
        double at, centre;
    } cases[] = {
        {BubbleShape::Edge::top, {0, 0, 520, 80}, 0, 23},
        {BubbleShape::Edge::top, {0, 0, 520, 80}, 1, 497},
        {BubbleShape::Edge::top, {0, 0, 520, 80}, 0.64, 332.8},
        {BubbleShape::Edge::top, {10, 5, 520, 80}, -3, 33},
        {BubbleShape::Edge::top, {0, 0, 520, 80}, nan, 23},
        // Narrower than 46 points: the upper bound wins.
        {BubbleShape::Edge::top, {0, 0, 40, 80}, 0, 17},
        {BubbleShape::Edge::leading, {0, 0, 270, 100}, 0.5, 50},
        {BubbleShape::Edge::leading, {0, 0, 270, 100}, 0, 23},
        {BubbleShape::Edge::leading, {0, 0, 270, 100}, 1, 77},
        {BubbleShape::Edge::leading, {0, 20, 270, 30}, 0.5, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.edge) << " at " << c.at << " in " << c.r.width() << "x"
                                        << c.r.height());
        EXPECT_NEAR((BubbleShape{c.edge, c.at}.tailCentre(c.r)), c.centre, 1e-9);
    }
}

// The columns of row `y` the filled bubble covers, from the left.
std::vector<double> covered(const testsupport::HostPicture& picture, double y, double width) {
    std::vector<double> xs;
    for (double x = 0.25; x < width; x += 0.5)
        if (picture.colorAt({x, y}).a > 0.5) xs.push_back(x);
    return xs;
}

TEST(BubbleShape, DrawnTailsSitTwentyThreePointsFromTheEnds) {
    platform::VirtualTime vt;
    for (double at : {0.0, 1.0, 0.3}) {
        SCOPED_TRACE(at);
        ui::ViewHost host(BubbleShape{BubbleShape::Edge::top, at}.shape().fill(Color::black()).frame(200, 60),
                          platform::Size{200, 60}, 2);
        const testsupport::HostPicture picture(host);
        // Two points below the top the tail is about 5 wide around its centre.
        const auto tip = covered(picture, 2, 200);
        ASSERT_FALSE(tip.empty());
        const double centre = (tip.front() + tip.back()) / 2;
        EXPECT_NEAR(centre, std::clamp(at * 200, 23.0, 177.0), 0.6);
        EXPECT_LT(tip.back() - tip.front(), 8);
        // The tail and the body overlap without a seam, and the body's corners are round.
        EXPECT_GT(picture.colorAt({centre, 8.25}).a, 0.99);
        EXPECT_GT(picture.colorAt({centre, 30}).a, 0.99);
        EXPECT_LT(picture.colorAt({0.5, 8.5}).a, 0.1);
        if (at == 0.0) host.writePNG(firstrun_shots::path("bubble-top-at-0.png"));
    }
    // The leading edge: the tail points left from the middle of the height.
    ui::ViewHost side(BubbleShape{BubbleShape::Edge::leading, 0.5}.shape().fill(Color::black()).frame(120, 80),
                      platform::Size{120, 80}, 2);
    const testsupport::HostPicture picture(side);
    EXPECT_GT(picture.colorAt({2, 40}).a, 0.5);
    EXPECT_LT(picture.colorAt({2, 30}).a, 0.1);
    EXPECT_LT(picture.colorAt({2, 50}).a, 0.1);
}

}  // namespace
}  // namespace tolvin::bubble_shape_test
