/*
 * Checks the arithmetic behind a scaled-down preview of a lock screen: its size, scale, corner
 * radius and render density, when it needs frames, and its sample song. Much of it feeds in zero,
 * negative, NaN or infinite input, because the results must stay finite and usable. An unusable
 * screen size is replaced by the fallback screen before its proportions are used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Lock/LockPreview.h"

namespace lockpreview_test {

using platform::Size;
namespace P = tolvin::LockPreview;

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(LockPreview, SizesAndScalesForAScreen) {
    // One bad side is enough to replace the whole size. The limit is 1 point: 0.5 is refused,
    // while 1 x 1 below is kept.
    for (Size s : {Size(0, 0), Size(-10, 900), Size(0.5, 900), Size(nan, 900), Size(1440, nan)}) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        EXPECT_EQ(P::usable(s), P::fallbackScreen);
    }
    EXPECT_EQ(P::usable(Size(1, 1)), Size(1, 1));

    struct Case {
        const char* name;
        double available;
        double width, height;
    };
    // A height of 300 would need a width of 300 * 1512 / 982 = 461.9. With 500 available the
    // height decides; with 200 the width does, and the height shrinks to about 129.9.
    const Case cases[] = {
        {"height-bound", 500, 300 * 1512.0 / 982, 300},
        {"width-bound", 200, 200, 200 * 982.0 / 1512},
        {"negative width", -40, 0, 0},
        {"NaN width", nan, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Size s = P::size({1512, 982}, c.available, 300);
        EXPECT_NEAR(s.width, c.width, 1e-9);
        EXPECT_NEAR(s.height, c.height, 1e-9);
    }
    EXPECT_NEAR(P::size({1512, 982}, 500, 300).width, 461.9, 0.05);
    // The empty screen takes the proportions of the fallback screen, 1512 x 982.
    EXPECT_NEAR(P::maxWidth({0, 0}, 300), 300 * 1512.0 / 982, 1e-9);
    EXPECT_DOUBLE_EQ(P::scale({1440, 900}, 360), 0.25);
    EXPECT_EQ(P::scale({1440, 900}, -5), 0);
    EXPECT_EQ(P::scale({1440, 900}, nan), 0);
}

TEST(LockPreview, CornerRadiusAndPixelsPerPoint) {
    struct Radius {
        double width, radius;
    };
    // The radius is 0.022 of the width, held between 6 and 14: 400 gives 8.8. The limits are met
    // at about 272.7 and 636.4, and NaN gives the lower one.
    for (auto c : {Radius{0, 6}, Radius{272.7, 6}, Radius{400, 8.8}, Radius{636.4, 14}, Radius{2000, 14}, Radius{nan, 6}}) {
        SCOPED_TRACE(c.width);
        EXPECT_NEAR(P::cornerRadius(c.width), c.radius, 1e-3);
    }
    struct Pixels {
        double backing, shown, answer;
    };
    // The answer is backing times shown. A backing that is zero, negative or NaN counts as 2, so 0
    // and 0.5 give 1. A shown of zero, NaN or infinity counts as 1, larger values are cut to 1,
    // and small ones are raised to 0.1, so 2 and 0.05 give 0.2.
    const Pixels cases[] = {
        {0, 0.5, 1}, {2, 0.05, 0.2}, {2, 0, 2}, {2, nan, 2}, {2, inf, 2}, {2, 3, 2}, {1, 0.5, 0.5}, {-1, 1, 2}, {nan, 0.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.backing << ", " << c.shown);
        EXPECT_NEAR(P::pixelsPerPoint(c.backing, c.shown), c.answer, 1e-12);
    }
}

TEST(LockPreview, FramesOnlyForVisibleFlowingColours) {
    for (auto b : tolvin::LockBackgrounds::allCases) {
        SCOPED_TRACE(std::string(tolvin::rawValue(b)));
        EXPECT_EQ(P::flows(b, false, true, true), b == tolvin::LockBackground::living);
        EXPECT_FALSE(P::flows(b, false, true, false));
        EXPECT_FALSE(P::flows(b, true, true, true));
        EXPECT_FALSE(P::flows(b, false, false, true));
    }
    // The first flag is enough by itself; the other two count only together.
    EXPECT_TRUE(P::wantsFrames(true, false, false));
    EXPECT_TRUE(P::wantsFrames(false, true, true));
    EXPECT_FALSE(P::wantsFrames(false, true, false));
    EXPECT_FALSE(P::wantsFrames(false, false, true));
}

TEST(LockPreview, SourceAndSampleSong) {
    EXPECT_EQ(P::source(true), P::Source::live);
    EXPECT_EQ(P::source(false), P::Source::sample);
    EXPECT_EQ(P::sourceFromRawValue("sample"), P::Source::sample);
    EXPECT_EQ(P::sourceFromRawValue("Live"), std::nullopt);
    // The capture time and position are passed in, so the snapshot can be compared exactly.
    const auto at = platform::Date::fromSeconds1970(5000);
    auto s = P::sampleSnapshot(at, 48);
    EXPECT_EQ(s.app, tolvin::PlayerApp::music);
    EXPECT_EQ(s.state, tolvin::PlaybackState::playing);
    ASSERT_TRUE(s.track);
    EXPECT_EQ(s.track->title, "Coffee on the Window");
    EXPECT_EQ(s.track->album, "Vantor");
    EXPECT_EQ(s.track->duration, 214);
    EXPECT_FALSE(s.track->artworkURL);
    EXPECT_EQ(s.position, 48);
    EXPECT_EQ(s.capturedAt, at);
    EXPECT_FALSE(s.isProvisional);
    EXPECT_FALSE(s.sourceBundleID);
}

}  // namespace lockpreview_test
