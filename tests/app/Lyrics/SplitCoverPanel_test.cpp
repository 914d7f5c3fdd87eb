/*
 * Checks the panel with cover, caption and progress by laying it out in a view host and reading
 * back its pixels, texts and announced elements. Expected places come from SplitLayout for the
 * same stage size, so the tests follow the layout and not fixed coordinates. Time runs on a
 * virtual clock: a snapshot is stamped with the clock's date, and advancing the clock and laying
 * out again moves the times of a playing track. The last two tests need no view and call the
 * choice of text colour and the time formatting directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/Lock/LockArt.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/SplitCoverPanel.h"
#include "core/Lyrics/LyricsColours.h"
#include "core/Lyrics/SplitLayout.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace split_cover_panel_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;

// Large enough for the layout to show a cover, which the 500 x 400 stage further down is not.
const platform::Size stage{1200, 700};

// A cover of four coloured quarters, so its place and crop show.
platform::ImageRef quarters(int side = 400) {
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Red tells left (30) from right (230) and green tells top (40) from bottom (200), so
            // one sampled pixel is enough to name its quarter. The cast comes before the
            // multiplication, so the index is not worked out in int.
            std::uint8_t* p = &px[(std::size_t(y) * side + x) * 4];
            const bool right = x >= side / 2, low = y >= side / 2;
            p[0] = right ? 230 : 30;
            p[1] = low ? 200 : 40;
            p[2] = 90;
            p[3] = 255;
        }
    return platform::Image::make(side, side, std::move(px));
}

// The position holds for the moment `at`. While playing, the time passed since then is added, so
// 65 captured now reads as 66 a second later. A duration of 0 makes a live stream.
PlaybackSnapshot playing(platform::Date at, double position, double duration, bool isPlaying = true) {
    PlaybackSnapshot s;
    s.state = isPlaying ? PlaybackState::playing : PlaybackState::paused;
    s.track = Track{"id", "Song", "Artist", "", duration, std::nullopt};
    s.position = position;
    s.capturedAt = at;
    return s;
}

// Over a mid grey, so both text colours read in the saved pictures.
ui::View onStage(const SplitCoverPanel& panel) {
    // The placeholder test works out its expected blends from this grey, so its numbers have to
    // change together with these.
    return ui::ZStack({ui::Rectangle().fill(Color(0.35, 0.35, 0.38)), panel.body()});
}

// The path is relative to the working directory. create_directories accepts a folder that is
// already there, so tests can ask for paths in any order.
std::string pngPath(const std::string& name) {
    std::filesystem::create_directories("build/split-panel");
    return "build/split-panel/" + name + ".png";
}

// Pixels of a region that are shadow: dark, partly covering.
int shadowPixels(ui::ViewHost& host, const platform::Rect& r) {
    auto image = host.render();
    int n = 0;
    // The region is in points and the image in pixels: at scale 2 a region starting at 10 starts
    // at pixel 20.
    const double s = host.scale();
    for (int y = int(r.minY() * s); y < int(r.maxY() * s); ++y)
        for (int x = int(r.minX() * s); x < int(r.maxX() * s); ++x) {
            const Color c = image->pixel(x, y);
            // This needs a panel drawn over nothing, where untouched pixels have alpha 0 and
            // shadow is dark with some alpha. Looking at the brightest channel keeps the dark ink
            // used below, with its blue of 0.6, from passing as shadow.
            if (c.a > 0.02 && std::max({c.r, c.g, c.b}) < 0.1) ++n;
        }
    return n;
}

// gtest builds a new fixture for each test, so no clock is carried over. The clock exists before
// the hosts and outlives them, since they are locals of the test bodies.
class SplitCoverPanelTest : public ::testing::Test {
protected:
    platform::VirtualTime vt;
};

// At 65 of 200 seconds the elapsed time is 1:05, the whole 3:20 and the rest 135 seconds, -2:15.
// After one second on the clock both times must have moved by one, without a new snapshot being
// handed in.
TEST_F(SplitCoverPanelTest, CoverCaptionAndLiveProgress) {
    const SplitLayout layout(stage);
    ASSERT_TRUE(layout.showsCover);
    SplitCoverPanel panel{quarters(), "Midnight Avenue", "The Night Owls", playing(vt.date(), 65, 200),
                          PaletteColor(1, 1, 1)};
    ui::ViewHost host(onStage(panel), stage, 2);
    host.layout();
    ASSERT_TRUE(host.writePNG(pngPath("cover-white-text")));

    // The cover fills its square, cropped to it: the four quarters at their corners.
    const platform::Rect c = layout.coverRect;
    // A quarter of the width in from the corner is the middle of that coloured quarter, clear of
    // the borders between colours. Red 30 here, and red 230 with green 200 at the opposite end,
    // show that the cover is not flipped.
    const Color topLeft = host.colorAt({c.minX() + c.width() / 4, c.minY() + c.height() / 4});
    const Color bottomRight = host.colorAt({c.maxX() - c.width() / 4, c.maxY() - c.height() / 4});
    EXPECT_NEAR(topLeft.r, 30 / 255.0, 0.03);
    EXPECT_NEAR(bottomRight.r, 230 / 255.0, 0.03);
    EXPECT_NEAR(bottomRight.g, 200 / 255.0, 0.03);
    // The shadow below the cover darkens the backdrop; nothing of the cover is announced.
    EXPECT_LT(host.colorAt({c.midX(), c.maxY() + 0.03 * c.width()}).r, 0.33);
    for (const auto& e : host.elements()) EXPECT_NE(e.kind, "image");

    const auto title = host.findText("Midnight Avenue");
    ASSERT_TRUE(title);
    EXPECT_NEAR(title->frame.midX(), layout.captionRect.midX(), 1);
    EXPECT_GE(title->frame.minY(), layout.captionRect.minY() - 1);
    ASSERT_TRUE(host.findText("The Night Owls"));

    auto bar = host.find("split.progress");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->label, "Playback position");
    EXPECT_EQ(bar->value, "1:05 of 3:20");
    ASSERT_TRUE(host.findText("-2:15"));

    // Playing: the times move once a second on their own.
    vt.advance(1);
    host.layout();
    bar = host.find("split.progress");
    EXPECT_EQ(bar->value, "1:06 of 3:20");
    EXPECT_TRUE(host.findText("-2:14"));
}

// The clock moves on by 30 seconds, yet the paused track stays at 1:05. In the second part the
// position of 230 lies past the end of a 200 second track, and the panel holds it there: 3:20 of
// 3:20 with nothing left.
TEST_F(SplitCoverPanelTest, PausedStaysPutAndTheEndReadsMinusZero) {
    SplitCoverPanel paused{quarters(), "Song", "Artist", playing(vt.date(), 65, 200, false), PaletteColor(1, 1, 1)};
    ui::ViewHost host(onStage(paused), stage, 1);
    host.layout();
    vt.advance(30);
    host.layout();
    EXPECT_EQ(host.find("split.progress")->value, "1:05 of 3:20");

    SplitCoverPanel ended{quarters(), "Song", "Artist", playing(vt.date(), 230, 200), PaletteColor(1, 1, 1)};
    ui::ViewHost end(onStage(ended), stage, 2);
    end.layout();
    EXPECT_TRUE(end.findText("-0:00"));
    EXPECT_EQ(end.find("split.progress")->value, "3:20 of 3:20");
    ASSERT_TRUE(end.writePNG(pngPath("at-the-end")));
}

// Three inputs that lack something: no picture, no snapshot and no length. The panel has to
// replace or leave out the matching part and keep the rest.
TEST_F(SplitCoverPanelTest, PlaceholderNoSnapshotAndLive) {
    const SplitLayout layout(stage);
    const PaletteColor ink(0.95, 0.85, 0.3);
    SplitCoverPanel placeholder{nullptr, "Song", "Artist", std::nullopt, ink};
    ui::ViewHost host(onStage(placeholder), stage, 2);
    host.layout();
    ASSERT_TRUE(host.writePNG(pngPath("placeholder-no-snapshot")));
    // The square is the text colour at 8% over the backdrop, the note at 40%.
    const Color corner = host.colorAt({layout.coverRect.minX() + 10, layout.coverRect.minY() + 10});
    // The blend goes 8% of the way from the grey to the ink: red is 0.35 + 0.6 * 0.08 = 0.398 and
    // blue 0.38 - 0.08 * 0.08 = 0.374.
    EXPECT_NEAR(corner.r, 0.35 + (0.95 - 0.35) * 0.08, 0.02);
    EXPECT_NEAR(corner.b, 0.38 + (0.3 - 0.38) * 0.08, 0.02);
    // The note: the brightest pixels near the middle of the square.
    double brightest = 0;
    const platform::Rect c = layout.coverRect;
    const testsupport::HostPicture picture(host);
    for (double y = c.midY() - 0.15 * c.height(); y < c.midY() + 0.15 * c.height(); y += 2)
        for (double x = c.midX() - 0.15 * c.width(); x < c.midX() + 0.15 * c.width(); x += 2)
            brightest = std::max(brightest, picture.colorAt({x, y}).r);
    // Expected is 0.35 + 0.6 * 0.4 = 0.59. Taking the maximum over the middle of the square means
    // the test need not know where the note's strokes lie, as the square around them reaches just
    // 0.398.
    EXPECT_NEAR(brightest, 0.35 + (0.95 - 0.35) * 0.4, 0.03);
    // Without a snapshot there is no position to show, so the progress bar is left out while title
    // and artist stay.
    EXPECT_FALSE(host.find("split.progress"));
    EXPECT_TRUE(host.findText("Song"));
    EXPECT_TRUE(host.findText("Artist"));

    // With a duration of 0 the word Live takes the place of the remaining time. The elapsed time
    // is still shown, and the announced value gives the whole as 0:00.
    PlaybackSnapshot live = playing(vt.date(), 75, 0);
    SplitCoverPanel stream{quarters(), "Radio", "Station", live, ink};
    ui::ViewHost radio(onStage(stream), stage, 2);
    radio.layout();
    ASSERT_TRUE(radio.writePNG(pngPath("live")));
    EXPECT_TRUE(radio.findText("Live"));
    EXPECT_TRUE(radio.findText("1:15"));
    EXPECT_EQ(radio.find("split.progress")->value, "1:15 of 0:00");
}

TEST_F(SplitCoverPanelTest, ShadowOnlyForLightTextAndLongTitlesTruncate) {
    const SplitLayout layout(stage);
    // Far too wide for the caption. The text is still found by its full string below, so the cut
    // must show in the frame and not in the string.
    const std::string longTitle(160, 'W');
    struct Case {
        const char* name;
        PaletteColor ink;
        bool shadow;
    };
    for (const Case& c : {Case{"light", PaletteColor(1, 0.9, 0.2), true}, Case{"dark", PaletteColor(0.1, 0.15, 0.6), false}}) {
        SCOPED_TRACE(c.name);
        SplitCoverPanel panel{quarters(), longTitle, "Artist", playing(vt.date(), 10, 100), c.ink};
        ui::ViewHost host(panel.body(), stage, 2);  // over nothing: only the panel's own pixels
        host.layout();
        ASSERT_TRUE(host.writePNG(pngPath(std::string(c.name) + "-text")));
        // Around the elapsed time, clear of the cover's own shadow.
        const auto elapsed = host.findText("0:10");
        ASSERT_TRUE(elapsed);
        // The negative inset widens the frame by 6 points on each side, to take in shadow that
        // falls outside the digits. The == asks for more than 10 shadow pixels with the light ink
        // and for at most 10 with the dark one.
        EXPECT_EQ(shadowPixels(host, elapsed->frame.insetBy(-6, -6)) > 10, c.shadow);
        const auto title = host.findText(longTitle);
        ASSERT_TRUE(title);
        EXPECT_LE(title->frame.width(), layout.captionRect.width() + 0.5);
        // The limit of 1.25 times the title size leaves room for one line, so a title that wrapped
        // instead of being cut would fail here.
        EXPECT_LE(title->frame.height(), layout.titleSize * 1.25 + 0.5);
    }
}

// When the layout has no room for a cover, caption and progress go as well: nothing is announced
// and the middle of the panel stays fully transparent.
TEST_F(SplitCoverPanelTest, TooSmallForACoverLeavesThePanelEmpty) {
    SplitCoverPanel panel{quarters(), "Song", "Artist", playing(vt.date(), 1, 100), PaletteColor(1, 1, 1)};
    ui::ViewHost host(panel.body(), {500, 400}, 1);
    host.layout();
    EXPECT_FALSE(SplitLayout({500, 400}).showsCover);
    EXPECT_TRUE(host.elements().empty());
    EXPECT_EQ(host.colorAt({250, 200}).a, 0);
}

// The equality checks compare with LyricsColours built here from the same input, so they verify
// which palette, backdrop and flag are used, not the colours as such. The luminance check does
// look at the colour: text on white must be dark.
TEST(PanelText, FollowsTheCoverThePaletteAndTheBackdrop) {
    LyricsLook look;
    look.backdrop = LyricsBackdrop::white;
    const PaletteColor onWhite = LyricsStageController::panelText(nullptr, look);
    EXPECT_EQ(onWhite, LyricsColours(std::nullopt, LyricsBackdrop::white, true).text);
    EXPECT_LT(onWhite.luminance(), 0.5);

    // With art, both sample lists go into the palette. The null art above stands for no palette,
    // which is the nullopt in the expected value.
    LockArt art;
    art.samples = std::vector<PaletteColor>(16, PaletteColor(0.9, 0.85, 0.8));
    art.clockSamples = std::vector<PaletteColor>(4, PaletteColor(0.95, 0.95, 0.95));
    look.backdrop = LyricsBackdrop::cover;
    const PaletteColor overCover = LyricsStageController::panelText(&art, look);
    EXPECT_EQ(overCover,
              LyricsColours(CoverPalette(art.samples, art.clockSamples, 0.25), LyricsBackdrop::cover, true).text);
    // Switching this off must change the last argument alone. The palette is still built from the
    // same samples.
    look.coverColours = false;
    EXPECT_EQ(LyricsStageController::panelText(&art, look),
              LyricsColours(CoverPalette(art.samples, art.clockSamples, 0.25), LyricsBackdrop::cover, false).text);
}

TEST(PanelTimes, PositionsDurationsAndBadInput) {
    struct Case {
        double position, duration;
        const char* elapsed;
        const char* remaining;
        double fraction;
    };
    // A position of -5 shows 0:00 but still counts into the rest, 100 + 5 = 105 seconds or -1:45,
    // while a NaN position counts as 0 and leaves -1:40. A duration of 0 or NaN reads Live with a
    // fraction of 0. At 230 of 200 the rest and the fraction stop at their ends, but elapsed still
    // reads 3:50. Hours appear when needed: 3700 is 1:01:40, and the 3500 left are 58:20.
    const Case cases[] = {
        {65, 200, "1:05", "-2:15", 0.325},
        {230, 200, "3:50", "-0:00", 1},
        {0, 0, "0:00", "Live", 0},
        {-5, 100, "0:00", "-1:45", 0},
        {NAN, 100, "0:00", "-1:40", 0},
        {10, NAN, "0:10", "Live", 0},
        {3700, 7200, "1:01:40", "-58:20", 3700.0 / 7200},
    };
    for (const Case& c : cases) {
        const auto t = SplitCoverPanel::times(c.position, c.duration);
        EXPECT_EQ(t.elapsed, c.elapsed) << c.position;
        EXPECT_EQ(t.remaining, c.remaining) << c.position;
        EXPECT_NEAR(t.fraction, c.fraction, 1e-12) << c.position;
    }
}

}  // namespace split_cover_panel_test
