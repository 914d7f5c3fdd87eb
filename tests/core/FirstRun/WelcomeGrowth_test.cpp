#include "core/FirstRun/WelcomeGrowth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin::welcome_growth_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Expected rectangles worked out by hand from the screen's top edge and middle.
TEST(WelcomeGrowth, LayoutHangsFromTheTopCentre) {
    struct Case {
        const char* name;
        Rect screen;
        Size notch, panel, margin;
        WelcomeGrowth expected;
    } cases[] = {
        // The offer sheet on a 1512-point notched display: 456 x 298, x = 756 - 228.
        {"offer sheet", {0, 0, 1512, 982}, {185, 32}, {400, 262}, {28, 36},
         {{528, 684, 456, 298}, {135.5, 0, 185, 32}, {28, 0, 400, 262}}},
        // A second screen to the right and above: the window follows its own frame.
        {"offset screen", {1512, 200, 1920, 1080}, {190, 24}, {400, 216}, {28, 36},
         {{2244, 1028, 456, 252}, {133, 0, 190, 24}, {28, 0, 400, 216}}},
        // A notch wider than the panel sets the width; the panel is centred inside.
        {"wide notch", {0, 0, 1000, 800}, {420, 40}, {400, 30}, {0, 0},
         {{290, 760, 420, 40}, {0, 0, 420, 40}, {10, 0, 400, 30}}},
        // x = 500.5 - 228 = 272.5 rounds away from zero; the inner x stays fractional.
        {"half point", {0, 0, 1001, 800}, {185, 32}, {400, 262}, {28, 36},
         {{273, 502, 456, 298}, {135.5, 0, 185, 32}, {28, 0, 400, 262}}},
        // Screens left of the first: -500 - 228 = -728 exactly; -500.5 - 228 rounds to -729.
        {"left screen", {-1001, 0, 1001, 800}, {185, 32}, {400, 262}, {28, 36},
         {{-729, 502, 456, 298}, {135.5, 0, 185, 32}, {28, 0, 400, 262}}},
        // The welcome panel with the shared margin.
        {"welcome", {0, 0, 1440, 900}, {190, 38}, WelcomeGrowth::panelSize, WelcomeGrowth::shadowMargin,
         {{502, 568, 436, 332}, {123, 0, 190, 38}, {28, 0, 380, 296}}},
        // The welcome under a 185 x 32 notch on a 1512-point screen: 436 wide at 756 - 218.
        {"welcome, 185 x 32", {0, 0, 1512, 982}, {185, 32}, WelcomeGrowth::panelSize, WelcomeGrowth::shadowMargin,
         {{538, 650, 436, 332}, {125.5, 0, 185, 32}, {28, 0, 380, 296}}},
        // A notch wider than the welcome: the notch plus 56; the card centred, the notch filling it.
        {"welcome, wide notch", {0, 0, 1512, 982}, {400, 32}, WelcomeGrowth::panelSize, WelcomeGrowth::shadowMargin,
         {{528, 650, 456, 332}, {28, 0, 400, 32}, {38, 0, 380, 296}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WelcomeGrowth::layout(c.screen, c.notch, c.panel, c.margin), c.expected);
    }
}

TEST(WelcomeGrowth, BrokenSizesGiveFiniteRectangles) {
    const WelcomeGrowth g = WelcomeGrowth::layout({0, 0, nan, 900}, {nan, -5}, {400, nan}, {-28, 36});
    for (const Rect& r : {g.window, g.closed, g.open}) {
        EXPECT_TRUE(std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width()) && std::isfinite(r.height()));
        EXPECT_GE(r.width(), 0);
        EXPECT_GE(r.height(), 0);
    }
    EXPECT_EQ(g.window.size, (Size{400, 36}));
    EXPECT_EQ(g.open, (Rect{0, 0, 400, 0}));
}

}  // namespace
}  // namespace tolvin::welcome_growth_test
