/*
 * Checks the geometry of the settings window: its first frame, fitting a frame to a screen,
 * restoring a saved one, finding the screen under a point, and resizing by the edges. The
 * functions are plain calculations on rectangles, so most tests are tables of inputs and expected
 * results worked out by hand. The origin is at the bottom left and y grows upwards, so the top
 * edge is y plus height.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Settings/SettingsWindowPlacement.h"

namespace settingswindowplacement_test {

using namespace tolvin;
namespace WP = tolvin::SettingsWindowPlacement;
using WP::Edges;

TEST(SettingsWindowPlacement, FirstFrameFitsTheScreen) {
    // The margin is 24 on each side: 1000 - 48 = 952 and 700 - 48 = 652. In the first row the
    // centred origin is (1440 - 980) / 2 = 230 and (875 - 700) / 2 = 87.5, rounded down to 87. In
    // the last row y is 1080 + (1055.5 - 700) / 2 = 1257.75, which gives 1257.
    struct Case {
        Rect visible;
        Size size;
        Rect frame;
    } cases[] = {
        // Room to spare: the preferred size, centred, origin rounded down.
        {{0, 0, 1440, 875}, {980, 700}, {230, 87, 980, 700}},
        // A little short: the visible size less the margins.
        {{0, 0, 1000, 700}, {952, 652}, {24, 24, 952, 652}},
        // Tiny screen: the minimum wins, and the frame sits at the screen's origin.
        {{0, 0, 700, 500}, {760, 520}, {0, 0, 760, 520}},
        // A second screen to the left and above, with a fractional visible frame.
        {{-1920, 1080, 1920, 1055.5}, {980, 700}, {-1450, 1257, 980, 700}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WP::fittedSize(c.visible), c.size);
        EXPECT_EQ(WP::initialFrame(c.visible), c.frame);
    }
}

TEST(SettingsWindowPlacement, FitMovesBeforeItResizes) {
    Rect v(0, 0, 1440, 875);
    // The size fits, so the frame is only moved: x goes from -300 to 0, and y stays.
    EXPECT_EQ(WP::fit({-300, 100, 900, 600}, v), Rect(0, 100, 900, 600));
    // Moved back until the right and top edges touch the screen: 1440 - 900 = 540 and 875 - 600 =
    // 275.
    EXPECT_EQ(WP::fit({1000, 500, 900, 600}, v), Rect(540, 275, 900, 600));
    EXPECT_EQ(WP::fit({10, 10, 2000, 1000}, v), Rect(0, 0, 1440, 875));   // shrunk to the screen
    EXPECT_EQ(WP::fit({10.7, 10.2, 100, 100}, v), Rect(10, 10, 760, 520)); // widened to the minimum
    // Sizes go to the nearest whole number, 900.5 to 901 and 600.4 to 600, whereas origins are
    // rounded down as in the line above.
    EXPECT_EQ(WP::fit({10, 10, 900.5, 600.4}, v), Rect(10, 10, 901, 600));
}

TEST(SettingsWindowPlacement, RestoringOnOneAndTwoScreens) {
    // The odd origin (1, 2) is one that no other row expects, so a returned fallback can't be
    // mistaken for a fitted frame.
    const Rect fallback(1, 2, 980, 700);
    // The second screen starts where the main one ends, so a frame can straddle both.
    const Rect main(0, 0, 1440, 875), second(1440, 0, 1920, 1055);
    // A saved frame counts only if enough of it is visible: 100 of 980 across is too little, and
    // so is 875 - 840 = 35 in height. Otherwise it is fitted to the screen it overlaps most. The
    // frame at x 1300 has 140 on the main screen and 840 on the second, so it moves to 1440. The
    // one at 940 has 500 on each, and the first screen places it at 1440 - 1000 = 440.
    struct Case {
        const char* what;
        std::optional<Rect> saved;
        std::vector<Rect> screens;
        Rect expected;
    } cases[] = {
        {"no saved frame", std::nullopt, {main}, fallback},
        {"no screens", Rect(10, 10, 980, 700), {}, fallback},
        {"degenerate saved frame", Rect(10, 10, 0.5, 700), {main}, fallback},
        {"wholly on screen", Rect(100, 100, 980, 700), {main}, Rect(100, 100, 980, 700)},
        {"only 100 wide still on any screen", Rect(1340, 100, 980, 600), {main}, fallback},
        {"narrow and fully visible, then widened", Rect(100, 100, 120, 600), {main}, Rect(100, 100, 760, 600)},
        {"off every screen (unplugged display)", Rect(5000, 100, 980, 700), {main, second}, fallback},
        {"mostly on the second screen", Rect(1300, 100, 980, 700), {main, second}, Rect(1440, 100, 980, 700)},
        {"equal overlap: the first screen wins", Rect(940, 100, 1000, 600), {main, second}, Rect(440, 100, 1000, 600)},
        {"too little height visible", Rect(100, 840, 980, 700), {main}, fallback},
        {"larger than the screen", Rect(-50, -50, 3000, 2000), {main}, Rect(0, 0, 1440, 875)},
    };
    for (const auto& c : cases) EXPECT_EQ(WP::restored(c.saved, c.screens, fallback), c.expected) << c.what;
}

TEST(SettingsWindowPlacement, ScreenIndexCountsEdgesAsInside) {
    std::vector<Rect> frames = {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
    // This point is the corner of the first frame and also lies on the left edge of the second;
    // the first match wins.
    EXPECT_EQ(WP::screenIndex({1440, 900}, frames), 0u);
    EXPECT_EQ(WP::screenIndex({1441, 1000}, frames), 1u);
    EXPECT_EQ(WP::screenIndex({-1, 0}, frames), std::nullopt);
    EXPECT_EQ(WP::screenIndex({0, 0}, {}), std::nullopt);
}

TEST(SettingsWindowPlacement, SavedFrameStrings) {
    // The first four numbers in the text are x, y, width and height; whatever follows is ignored.
    // Words that are no number are passed over without using up a place. Too few numbers, or a
    // width that is zero or negative, give no frame.
    struct Case {
        std::optional<std::string_view> text;
        std::optional<Rect> frame;
    } cases[] = {
        {"10 20 980 700 0 0 1440 900", Rect(10, 20, 980, 700)},
        {"10 20 980", std::nullopt},
        {"10 20 0 700", std::nullopt},
        {"a 10 b 20 980 700", Rect(10, 20, 980, 700)},
        {"  -5.5\t20\n980 700 ", Rect(-5.5, 20, 980, 700)},
        {"nan 10 20 980 700", Rect(10, 20, 980, 700)},   // not-a-number tokens are skipped
        {"1e999 10 20 980 700", Rect(10, 20, 980, 700)}, // so are overflowing ones
        {"10 20 -980 700", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WP::savedFrame(c.text), c.frame) << c.text.value_or("<none>");
}

TEST(SettingsWindowPlacement, EdgesGrabbedByAPress) {
    // With a band of 5 and a corner reach of 18, (2, 10) is in the left band and 10 from the
    // bottom, so it grabs both edges. The same height at mid-width would grab nothing.
    const Size s(980, 700);
    struct Case {
        Point p;
        Edges edges;
    } cases[] = {
        {{2, 350}, Edges::left()},
        {{2, 10}, Edges::left() | Edges::bottom()},
        {{10, 698}, Edges::left() | Edges::top()},
        {{978, 690}, Edges::right() | Edges::top()},
        {{490, 1}, Edges::bottom()},
        {{490, 350}, {}},
        {{-1, 350}, {}},
        {{981, 350}, {}},
        {{5, 350}, {}},  // strict: the band's own edge is outside it
    };
    for (const auto& c : cases) EXPECT_EQ(WP::edges(c.p, s, 5, 18), c.edges) << c.p.x << "," << c.p.y;
    // A window narrower than two bands: only the nearer side.
    EXPECT_EQ(WP::edges({1, 300}, {6, 600}, 5, 18), Edges::left());
    // x = 5 is 5 from the left, which is just outside the strict band, and 1 from the right.
    EXPECT_EQ(WP::edges({5, 300}, {6, 600}, 5, 18), Edges::right());
    EXPECT_EQ(WP::edges({1, 300}, {6, 600}, 5, 18).rawValue, 1);
    EXPECT_TRUE((Edges::left() | Edges::top()).isSuperset(Edges::top()));
}

TEST(SettingsWindowPlacement, DraggingAnEdgeStopsAtTheMinimumAndUnderTheLimit) {
    const Size m(760, 520);
    const Rect f(100, 100, 980, 700);
    // A drag of 500 would leave a width of 480, so it stops at 760. The right edge stays at 1080,
    // which puts x at 1080 - 760 = 320.
    EXPECT_EQ(WP::resized(f, Edges::left(), {500, 0}, m, std::nullopt), Rect(320, 100, 760, 700));
    EXPECT_EQ(WP::resized(f, Edges::left(), {-50, 0}, m, std::nullopt), Rect(50, 100, 1030, 700));
    EXPECT_EQ(WP::resized(f, Edges::right(), {-900, 0}, m, std::nullopt), Rect(100, 100, 760, 700));
    // The lower edge moves to 130.6, rounded to 131, and the height is taken from the fixed top:
    // 800 - 131 = 669. Rounding the height on its own could shift the top.
    EXPECT_EQ(WP::resized(f, Edges::bottom() | Edges::right(), {10.4, 30.6}, m, std::nullopt),
              Rect(100, 131, 990, 669));
    // The top stops at the limit...
    Rect low(100, 100, 980, 700);  // top at 800
    EXPECT_EQ(WP::resized(low, Edges::top(), {0, 200}, m, 875.0).maxY(), 875);
    // ...unless it already lay above it, and then not above where it was.
    Rect high(100, 300, 980, 700);  // top at 1000
    EXPECT_EQ(WP::resized(high, Edges::top(), {0, 50}, m, 875.0).maxY(), 1000);
    // The top would drop to 400 and leave a height of 100, so the minimum of 520 holds and the
    // lower edge stays at 300.
    EXPECT_EQ(WP::resized(high, Edges::top(), {0, -600}, m, 875.0), Rect(100, 300, 980, 520));
    // With no edge grabbed, the movement has no effect.
    EXPECT_EQ(WP::resized(f, {}, {50, 50}, m, 875.0), f);
}

}  // namespace settingswindowplacement_test
