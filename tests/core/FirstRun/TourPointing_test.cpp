#include "core/FirstRun/Tour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tolvin::tour_pointing_test {
namespace {

constexpr Size stage{520, 232};

// Expected angles computed apart (Python's atan2 on the scaled differences) for every stop of the
// stage, so the mascot leans the right way on each.
TEST(TourPointing, AnglesFromEachStopsSpot) {
    const struct {
        TourStep step;
        double degrees;
    } cases[] = {
        {TourStep::notch, -126.76},       // (-72.8, -97.44): up and to the left
        {TourStep::island, -128.99},      // (-67.6, -83.52)
        {TourStep::lockScreen, -21.88},   // (104, -41.76): up and to the right
        {TourStep::lyrics, -160.18},      // (-135.2, -48.72)
        {TourStep::settings, -42.02},     // (132.6, -119.48)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.step)));
        const double a = TourPointing::angle(spot(c.step), target(c.step), stage);
        EXPECT_NEAR(a, c.degrees, 0.01);
        const Vector g = TourPointing::gaze(spot(c.step), target(c.step), stage);
        EXPECT_NEAR(std::hypot(g.dx, g.dy), 1.0, 1e-12);
        EXPECT_NEAR(std::atan2(g.dy, g.dx) * 180 / M_PI, a, 1e-9);
    }
}

TEST(TourPointing, EqualPointsAndBrokenScenes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Point from, to;
        Size size;
    } cases[] = {
        {"equal points", {0.3, 0.4}, {0.3, 0.4}, stage},
        {"empty scene", {0, 0}, {1, 1}, {0, 0}},
        {"scene not a number", {0, 0}, {1, 1}, {nan, 232}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TourPointing::angle(c.from, c.to, c.size), 0.0);
        EXPECT_EQ(TourPointing::gaze(c.from, c.to, c.size), (Vector{1, 0}));
    }
    // Straight down is clockwise (y grows downward); straight left is 180.
    EXPECT_DOUBLE_EQ(TourPointing::angle({0.5, 0.2}, {0.5, 0.8}, stage), 90.0);
    EXPECT_DOUBLE_EQ(TourPointing::angle({0.8, 0.5}, {0.2, 0.5}, stage), 180.0);
}

}  // namespace
}  // namespace tolvin::tour_pointing_test
