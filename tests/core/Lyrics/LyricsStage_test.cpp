/*
 * Checks the rules behind the lyrics stage without opening a window: how actions change its state,
 * where its window goes, and when and where its controls, insets and caption appear. The rules are
 * called as plain functions, with time, screens and sizes passed in, so each case stands alone.
 */
#include <gtest/gtest.h>

#include "core/Lyrics/LyricsStage.h"

namespace lyricsstage_test {

using namespace tolvin;
using platform::Rect;
using P = LyricsStagePresentation;
using A = LyricsStageAction;
using S = LyricsStageState;
namespace Policy = LyricsStagePolicy;

TEST(LyricsStagePolicy, Reducer) {
    // The fallback matters only when a closed stage is opened without a named presentation, as in
    // the toggle to full screen. An unnamed open leaves an open stage as it is, a toggle closes it
    // whatever the fallback, and switching a closed stage does nothing.
    struct Case {
        S from;
        A action;
        P fallback;
        S to;
    } cases[] = {
        {S::closed(), A::open(), P::window, S::open(P::window)},
        {S::open(P::fullScreen), A::open(), P::window, S::open(P::fullScreen)},
        {S::open(P::window), A::open(P::fullScreen), P::window, S::open(P::fullScreen)},
        {S::closed(), A::open(P::fullScreen), P::window, S::open(P::fullScreen)},
        {S::closed(), A::switchPresentation(), P::fullScreen, S::closed()},
        {S::open(P::window), A::switchPresentation(), P::window, S::open(P::fullScreen)},
        {S::open(P::window), A::toggle(), P::window, S::closed()},
        {S::open(P::window), A::toggle(), P::fullScreen, S::closed()},
        {S::closed(), A::toggle(), P::fullScreen, S::open(P::fullScreen)},
        {S::open(P::fullScreen), A::close(), P::window, S::closed()},
        {S::closed(), A::close(), P::window, S::closed()},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Policy::reduce(cases[i].from, cases[i].action, cases[i].fallback), cases[i].to);
    }
    // Naming no presentation is not the same action as naming the window one, because only the
    // latter changes a full-screen stage.
    EXPECT_NE(A::open(), A::open(P::window));
    EXPECT_EQ(S::open(P::window).presentation(), P::window);
    EXPECT_FALSE(S::closed().isOpen());
}

TEST(LyricsStagePolicy, WindowFrameAndFit) {
    const Rect screen{0, 0, 1440, 875};
    // With no saved frame, 960 by 600 is centred: x is (1440 - 960) / 2 = 240, and y is 137.5 cut
    // down to 137.
    EXPECT_EQ(Policy::windowFrame(std::nullopt, {screen}, screen), (Rect{240, 137, 960, 600}));
    // Only a 100-point strip on the screen: not reused.
    EXPECT_EQ(Policy::windowFrame(Rect{1340, 100, 700, 500}, {screen}, screen), (Rect{240, 137, 960, 600}));
    // 100 points wide and wholly on the screen: reused and widened.
    EXPECT_EQ(Policy::windowFrame(Rect{200, 100, 100, 400}, {screen}, screen), (Rect{200, 100, 480, 400}));
    // Half on each of two screens: the first of the list.
    const Rect right{1440, 0, 1440, 875};
    // 400 of the 800 points lie on each screen. The first screen pulls the frame left to 1440 -
    // 800 = 640; with the list reversed, the other pushes it right to 1440.
    EXPECT_EQ(Policy::windowFrame(Rect{1040, 100, 800, 500}, {screen, right}, right), (Rect{640, 100, 800, 500}));
    EXPECT_EQ(Policy::windowFrame(Rect{1040, 100, 800, 500}, {right, screen}, right), (Rect{1440, 100, 800, 500}));
    // Empty or degenerate saved frames and no screens fall back to the preferred screen.
    EXPECT_EQ(Policy::windowFrame(Rect{10, 10, 0, 300}, {screen}, screen), (Rect{240, 137, 960, 600}));
    EXPECT_EQ(Policy::windowFrame(Rect{10, 10, 800, 500}, {}, screen), (Rect{240, 137, 960, 600}));

    // The size fits, so only x moves, to 1440 - 960 = 480.
    EXPECT_EQ(Policy::fit(Rect{1300, 50, 960, 600}, screen), (Rect{480, 50, 960, 600}));
    EXPECT_EQ(Policy::fit(Rect{100, 100, 300, 200}, screen), (Rect{100, 100, 480, 300}));
    // The area is smaller than the 480 by 300 minimum. The minimum wins, and the frame starts at
    // the area's corner and runs past its far edges.
    EXPECT_EQ(Policy::fit(Rect{500, 40, 900, 700}, Rect{100, 0, 400, 250}), (Rect{100, 0, 480, 300}));
    // The result has whole numbers only, with the origin rounded down.
    EXPECT_EQ(Policy::fit(Rect{10.7, 20.2, 600.5, 400.4}, screen), (Rect{10, 20, 601, 400}));
}

TEST(LyricsStagePolicy, ChromeStylesInsetsCaption) {
    // The limit is exclusive: after exactly 2 seconds the chrome is hidden, after 1.99 it still
    // shows. The last argument can show it with no earlier time known.
    EXPECT_FALSE(Policy::showsChrome(10.0, 12.0, false));
    EXPECT_TRUE(Policy::showsChrome(10.0, 11.99, false));
    EXPECT_TRUE(Policy::showsChrome(std::nullopt, 5.0, true));
    EXPECT_FALSE(Policy::showsChrome(std::nullopt, 5.0, false));

    EXPECT_EQ(Policy::nextStyle(LyricsStyle::dust), LyricsStyle::constellation);
    EXPECT_EQ(Policy::nextStyle(LyricsStyle::constellation), LyricsStyle::bigWords);
    // The last style wraps round to the first.
    EXPECT_EQ(Policy::nextStyle(LyricsStyle::depth), LyricsStyle::dust);

    auto near = [](LyricsStageInsets a, LyricsStageInsets b) {
        return std::abs(a.top - b.top) < 1e-9 && std::abs(a.left - b.left) < 1e-9 && std::abs(a.bottom - b.bottom) < 1e-9 &&
               std::abs(a.right - b.right) < 1e-9;
    };
    EXPECT_TRUE(near(Policy::contentInsets({1440, 900}), {0.12, 0.06, 0.07, 0.06}));
    EXPECT_TRUE(near(Policy::contentInsets({480, 300}), {0.2, 0.06, 0.08, 0.06}));
    // An empty or NaN size gives default insets rather than a division by zero or NaN spreading
    // into the layout.
    EXPECT_EQ(Policy::contentInsets({0, 0}), LyricsStageInsets{});
    EXPECT_EQ(Policy::contentInsets({NAN, 300}), LyricsStageInsets{});

    // 59.4 is 0.55 of 108, the first inset of 0.12 times the height of 900.
    EXPECT_NEAR(Policy::captionY({1440, 900}, 28), 59.4, 1e-9);
    EXPECT_NEAR(Policy::captionY({1440, 900}, 0), 59.4, 1e-9);
    // On a small stage that rule gives 0.55 * 60 = 33. With 28 passed in, the caption moves down
    // to 40; the large stage already lies beyond that and ignores it.
    EXPECT_NEAR(Policy::captionY({480, 300}, 28), 40, 1e-9);
    EXPECT_NEAR(Policy::captionY({480, 300}, 0), 33, 1e-9);
}

TEST(LyricsStagePresentation, Names) {
    namespace n = lyrics_stage_presentation;
    EXPECT_EQ(n::fromName("Windowed"), P::window);
    EXPECT_EQ(n::fromName("WIN"), P::window);
    EXPECT_EQ(n::fromName("full screen"), P::fullScreen);
    EXPECT_EQ(n::fromName("Full-Screen"), P::fullScreen);
    EXPECT_EQ(n::fromName("fs"), std::nullopt);
    EXPECT_EQ(n::fromName(""), std::nullopt);
    // Raw values need the exact spelling, while fromName above ignores case, spaces and hyphens.
    EXPECT_EQ(n::fromRawValue("full-screen"), P::fullScreen);
    EXPECT_EQ(n::fromRawValue("Full-screen"), std::nullopt);
    EXPECT_EQ(n::rawValue(P::window), "window");
    EXPECT_EQ(n::title(P::fullScreen), "Full screen");
    EXPECT_EQ(n::toggled(P::fullScreen), P::window);
}

}  // namespace lyricsstage_test
