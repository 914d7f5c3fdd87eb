// Screens of the window layer as the island's model reads them: a screen with a (virtual) notch
// gives that notch, a plain one the drawn notch as tall as its menu bar.
#include <gtest/gtest.h>

#include "app/IslandKit/ScreenInfoFromScreen.h"
#include "core/Island/Notch.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace screeninfofromscreen_test {

using namespace tolvin;
using platform::HeadlessWindowServer;

TEST(ScreenInfoFromScreen, VirtualNotchAndPlainScreen) {
    // A second screen right of the first, so frames are not at the origin.
    const auto notched = HeadlessWindowServer::makeScreen({1440, 0, 1512, 982}, 2, "Built-in", 120,
                                                          platform::VirtualNotch{200, 32}, 2, 37);
    const auto info = screenInfo(notched);
    EXPECT_EQ(info.frame, (Rect{1440, 0, 1512, 982}));
    EXPECT_EQ(info.visibleFrame, (Rect{1440, 0, 1512, 982 - 37}));
    EXPECT_EQ(info.safeAreaTop, 32);
    ASSERT_TRUE(info.auxiliaryTopLeftArea && info.auxiliaryTopRightArea);
    EXPECT_EQ(*info.auxiliaryTopLeftArea, (Rect{1440, 950, 656, 32}));
    EXPECT_EQ(*info.auxiliaryTopRightArea, (Rect{1440 + 856, 950, 656, 32}));
    EXPECT_EQ(notchSpec(info), (NotchSpec{{200, 32}, true}));

    const auto plain = HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Plain", 60, std::nullopt, 1, 24);
    const auto flat = screenInfo(plain);
    EXPECT_EQ(flat.frame, (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(flat.safeAreaTop, 0);
    EXPECT_FALSE(flat.auxiliaryTopLeftArea);
    EXPECT_FALSE(flat.auxiliaryTopRightArea);
    EXPECT_EQ(notchSpec(flat), (NotchSpec{{NotchSpec::syntheticWidth, 24}, false}));

    // A notch as wide as the screen cannot be one: the drawn notch again.
    const auto tooWide = HeadlessWindowServer::makeScreen({0, 0, 300, 200}, 3, "Tiny", 60, platform::VirtualNotch{300, 32});
    EXPECT_FALSE(notchSpec(screenInfo(tooWide)).isPhysical);
}

}  // namespace screeninfofromscreen_test
