// The Lock Screen page of the built application under Xvfb with openbox and xcompmgr: its live
// preview shows the sample song over the flowing colours (two pictures of it differ), its words
// once their glyphs are made (two pictures show other words), and once mpv
// (with mpv-mpris) plays a tagged song on the private session bus, the preview is built again
// with that song; split into two monitors, the card takes the first one's shape (one launch). On
// the light window look the card is drawn too. Screenshots go to test-output/lock-preview/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "support/Desktop.h"

namespace lockpreview_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::Region;
using e2e::waitFor;

const e2e::TaggedSong kSong{"Lanterns", "Mira", "Night", 60};

// How many pixels of `r` differ between two shots by more than a little in some channel.
int changed(const testsupport::Shot& a, const testsupport::Shot& b, Region r) { return e2e::changedPixels(a, b, r, 16); }

// The most near-white pixels in any 40 x 12 box of `r`: a word of the lyrics fills one, the
// scattered stars (a pixel or two each) never do.
int wordPixels(const testsupport::Shot& s, Region r) {
    auto white = [&](int x, int y) {
        const std::uint32_t p = s.at(x, y);
        return int(((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200);
    };
    int best = 0;
    for (int y = std::max(r.y, 0); y + 12 <= r.y + r.h && y + 12 <= s.height; y += 4)
        for (int x = std::max(r.x, 0); x + 40 <= r.x + r.w && x + 40 <= s.width; x += 8) {
            int n = 0;
            for (int dy = 0; dy < 12; ++dy)
                for (int dx = 0; dx < 40; ++dx) n += white(x + dx, y + dy);
            best = std::max(best, n);
        }
    return best;
}

class LockPreviewApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox") || !testsupport::onPath("xcompmgr")) GTEST_SKIP() << "openbox and xcompmgr are needed";
        if (!testsupport::onPath("mpv") || !std::filesystem::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv and mpv-mpris are needed";
        startDesktop(true);
    }
    bool preview(const std::string& source, std::size_t mark) {
        return awaitEvent("lock.preview", 60s, mark, [&](const nlohmann::json& e) { return e.value("source", "") == source; });
    }
};

}  // namespace

TEST_F(LockPreviewApp, TheCardFlowsWithTheSampleSongThenFollowsMpv) {
    writeDefaults({{"settings.page", "lock-screen"}, {"lock.background", "living"}, {"lock.flowStart", "lyrics"}});
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    ASSERT_EQ(openSettingsWindow(), std::optional<std::string>("Lock Screen")) << readFile(log);
    ASSERT_TRUE(preview("sample", 0)) << "no preview was built\n" << readFile(log);

    std::optional<e2e::WindowInfo> window;
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Lock Screen")).has_value(); }, 10s));
    // The page's layout in the 980 x 700 window: the card (300 high, the screen's 8:5) centred in
    // the page column under the hero and the note, the caption under it.
    const Region card{window->x + 342 + 40, window->y + 166 + 20, 400, 260};
    const Region caption{window->x + 360, window->y + 470, 450, 22};
    auto drawn = [&](const testsupport::Shot& s) { return e2e::countPixels(s, card, e2e::isBlack) < card.w * card.h / 10; };
    auto first = shotWhen(drawn);
    ASSERT_TRUE(first) << "the card stayed black\n" << readFile(log);
    // The flowing colours move: a later picture of the card is another.
    auto later = shotWhen([&](const testsupport::Shot& s) { return drawn(s) && changed(*first, s, card) > 200; });
    EXPECT_TRUE(later) << "the preview stood still";
    EXPECT_TRUE(e2e::saveShot(*first, "lock-preview", "sample"));
    if (later) EXPECT_TRUE(e2e::saveShot(*later, "lock-preview", "sample-later"));

    // The sample song's words come once their glyphs are made: the band under the clock shows
    // text, and a while later other text.
    const Region words{card.x - 10, card.y + 60, 420, 140};
    auto lyrics = shotWhen([&](const testsupport::Shot& s) { return wordPixels(s, words) >= 40; });
    ASSERT_TRUE(lyrics) << "no words in the card\n" << readFile(log);
    EXPECT_TRUE(e2e::saveShot(*lyrics, "lock-preview", "sample-words"));
    auto nextWords = shotWhen(
        [&](const testsupport::Shot& s) { return wordPixels(s, words) >= 40 && changed(*lyrics, s, words) > 300; });
    EXPECT_TRUE(nextWords) << "the words stood still";
    if (nextWords) EXPECT_TRUE(e2e::saveShot(*nextWords, "lock-preview", "sample-words-later"));
    const testsupport::Shot before = nextWords ? *nextWords : *lyrics;

    // mpv plays: the preview is built again with the live song and the caption changes.
    const std::size_t mark = appEvents.count();
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "lanterns.flac", kSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(preview("live", mark)) << "the preview did not follow mpv\n" << readFile(log) << readFile(dir.path() / "mpv.log");
    auto live = shotWhen([&](const testsupport::Shot& s) { return changed(before, s, caption) > 50; });
    EXPECT_TRUE(live) << "the caption did not change";
    if (live) EXPECT_TRUE(e2e::saveShot(*live, "lock-preview", "live"));

    // The screen split into two monitors (xrandr): the stage is laid out again for the first one,
    // and the card takes its narrower shape.
    if (!testsupport::onPath("xrandr") || !live) return;
    const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    const std::size_t split = appEvents.count();
    const std::string half = std::to_string(w / 2) + "/169x" + std::to_string(h) + "/212";
    ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "*Left", half + "+0+0", "screen"}), 0);
    ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "Right", half + "+" + std::to_string(w / 2) + "+0", "none"}), 0);
    EXPECT_TRUE(awaitEvent("lock.preview.display", 20s, split, [&](const nlohmann::json& e) {
        return e.value("width", 0.0) == w / 2 && e.value("height", 0.0) == h;
    })) << readFile(log);
    // Outside the narrower card, where the wider one drew, the page's own backdrop shows: the
    // same as beside the card.
    const Region edge{card.x, card.y + 40, 30, 200};
    auto narrow = shotWhen([&](const testsupport::Shot& s) {
        int unlike = 0;
        for (int y = edge.y; y < edge.y + edge.h; y += 10)
            for (int x = edge.x; x < edge.x + edge.w; x += 5) {
                const std::uint32_t p = s.at(x, y), q = s.at(window->x + 215, y);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 10) {
                        ++unlike;
                        break;
                    }
            }
        return unlike == 0;
    });
    EXPECT_TRUE(narrow) << "the card kept its shape";
    if (narrow) EXPECT_TRUE(e2e::saveShot(*narrow, "lock-preview", "two-monitors"));
}

// The light window look: the page and its card, drawn.
TEST_F(LockPreviewApp, TheCardIsDrawnOnTheLightLook) {
    writeDefaults({{"settings.page", "lock-screen"}, {"settings.look", "white"}});
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    ASSERT_EQ(openSettingsWindow(), std::optional<std::string>("Lock Screen")) << readFile(log);
    ASSERT_TRUE(preview("sample", 0)) << readFile(log);
    std::optional<e2e::WindowInfo> window;
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Lock Screen")).has_value(); }, 10s));
    const Region card{window->x + 342 + 40, window->y + 166 + 20, 400, 260};
    const Region beside{window->x + 215, window->y + 200, 20, 200};
    auto shot = shotWhen([&](const testsupport::Shot& s) {
        return e2e::countPixels(s, card, e2e::isBlack) < card.w * card.h / 10 &&
               e2e::countPixels(s, beside, e2e::isBright) > beside.w * beside.h / 2;
    });
    ASSERT_TRUE(shot) << "no light page with a drawn card";
    EXPECT_TRUE(e2e::saveShot(*shot, "lock-preview", "light"));
}

}  // namespace lockpreview_e2e_test
