// The island's lyrics page in a window of the headless window server (scale 2), on the virtual
// clock, over an island controller whose now-playing service read a fake Spotify and whose lyrics
// service holds a song: both forms drawn to PNG, the rows following the clock across line
// boundaries with nothing drawn in between, the nudge buttons, label and hot keys, the hot keys'
// holders when one page replaces another, and the notices.
#include <gtest/gtest.h>

#include <filesystem>

#include "IslandFixture.h"
#include "app/Island/LyricsPage.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeHotKeys.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsPresetStore.h"
#include "app/Lyrics/LyricsService.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"

namespace lyricspage_test {

using namespace tolvin;
using namespace platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;
using tolvin::testing::IslandFixture;
using tolvin::testing::kSpotify;
namespace Mod = platform::ModifierFlags;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/lyrics-page";

// Six lines of three seconds from 5 s of track time.
Lyrics words(LyricsKind kind = LyricsKind::synced) {
    Lyrics l;
    l.kind = kind;
    const char* texts[] = {"Walking out at dawn", "Love under the summer sun", "Heart of mine, my love",
                           "Rain on the night road", "Stars above the town", "And then it ends"};
    double t = 5;
    for (const char* text : texts) {
        l.lines.push_back({text, t, t + 3, {}, false});
        t += 3;
    }
    return l;
}

class LyricsPageTest : public IslandFixture {
protected:
    std::shared_ptr<platform::UserDefaults> stores = platform::UserDefaults::ephemeral("test.lyricspage");
    LyricsNudgeStore nudges{stores};
    LyricsNudgeHotKeys keys{[this]() -> std::shared_ptr<platform::WindowServer> { return server; }, &nudges};
    LyricsLookStore look{stores};
    LyricsEffectsStore effects{stores};
    LyricsPresetStore presets{stores, look, effects};
    LyricsQuickSwitcher switcher;
    std::shared_ptr<LyricsService> lyrics = LyricsService::make(nullptr, LyricsService::LookupFunction{});
    std::shared_ptr<platform::Window> window;
    platform::Date readAt{};  // when the song's position was read

    void SetUp() override {
        IslandFixture::SetUp();
        IslandController::Environment env;
        env.defaults = preferences->defaults();
        env.windowServer = server;
        island = IslandController::make(preferences, service, shelf, lyrics, audio, features, env);
        std::filesystem::create_directories(kOut);
    }
    void TearDown() override {
        window.reset();
        vt.runPending();  // the pages' hold on the hot keys ends with their window
        IslandFixture::TearDown();
    }

    LyricsPageServices services() {
        LyricsPageServices s;
        s.nudges = &nudges;
        s.hotKeys = &keys;
        s.look = &look;
        s.switcher.switcher = &switcher;
        s.switcher.presets = &presets;
        return s;
    }
    void setGlyphs(LyricsGlyphs glyphs) {
        LyricsStyleSettings v = look.settings();
        v.setGlyphs(glyphs);
        look.setSettings(v);
    }
    // Spotify read once at `position`; the service stops there so the reading stays as it is.
    void play(double position, bool playing = true, const std::string& trackID = "t1") {
        auto p = this->playing(trackID, position);
        if (!playing) p.state = "paused";
        run(kSpotify, p);
        service->start();
        settle();
        service->stop();
        ASSERT_TRUE(service->current() && service->current()->track);
        readAt = service->current()->capturedAt;
    }
    // Moves the virtual clock to `seconds` after the reading.
    void at(double seconds) {
        const double now = platform::currentClock()->now().secondsSince1970;
        if (readAt.secondsSince1970 + seconds > now) vt.advance(readAt.secondsSince1970 + seconds - now);
        server->displayAll();
        vt.runPending();  // tasks started or ended by that layout
        server->displayAll();
    }

    void show(std::function<View()> body, double width = 520, double height = 250) {
        window = server->makeWindow({100, 300, width, height});
        window->setContentHost(std::make_shared<ViewHost>([body] { return ZStack({ColorView(Color::black()), body()}); }));
        window->makeKeyAndOrderFront();
        server->activate();
        server->displayAll();
        vt.runPending();
    }
    void showPage(bool large) {
        auto s = services();
        auto isl = island;
        show([isl, large, s] { return LyricsPage(isl, large, s); }, large ? 520 : 380, large ? 250 : 110);
    }
    ViewHost& host() { return *window->contentHost(); }
    Point onScreen(Point p) const { return {window->frame().minX() + p.x, window->frame().maxY() - p.y}; }
    std::optional<ElementInfo> element(const std::string& id) {
        server->displayAll();
        return host().find(id);
    }
    std::string currentLine() {
        auto e = element("island.lyrics.lines");
        return e ? e->label : "(none)";
    }
    void clickOn(const std::string& id) {
        auto e = element(id);
        ASSERT_TRUE(e) << id;
        server->click(onScreen({e->frame.midX(), e->frame.midY()}));
        server->displayAll();
        vt.runPending();
    }
    double offset() { return nudges.nudges.get().offset("t1"); }

    // The brightest white drawn inside a row, and how many pixels are lit there.
    struct Ink {
        double max = 0;
        int lit = 0;
    };
    Ink inkOf(const std::string& id) {
        auto e = element(id);
        if (!e) return {};
        auto shot = server->captureWindow(*window);
        if (!shot) return {};
        const double scale = double(shot->width()) / window->frame().width();
        Ink ink;
        for (int y = int(e->frame.minY() * scale); y < int(e->frame.maxY() * scale); ++y)
            for (int x = int(e->frame.minX() * scale); x < int(e->frame.maxX() * scale); ++x) {
                if (x < 0 || y < 0 || x >= shot->width() || y >= shot->height()) continue;
                const double v = shot->pixel(x, y).r;
                ink.max = std::max(ink.max, v);
                ink.lit += v > 0.05;
            }
        return ink;
    }
    void savePNG(const std::string& name) {
        auto shot = server->captureWindow(*window);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->width(), int(window->frame().width() * 2)) << "drawn at scale 2";
        EXPECT_TRUE(platform::writeSnapshotPNG(*shot, kOut + "/" + name));
    }
};

}  // namespace

TEST_F(LyricsPageTest, BothFormsShowTheSungLineBrightWithItsPicturesAndItsNeighboursFading) {
    lyrics->lyrics.set(words());
    play(9.5);  // halfway through "Love under the summer sun"
    setGlyphs(LyricsGlyphs::symbols);
    struct Form {
        bool large;
        int first, last;  // the rows shown
        bool nudgeRow;
    };
    for (const Form f : {Form{true, -1, 3, true}, Form{false, 0, 2, false}}) {
        SCOPED_TRACE(f.large ? "large" : "compact");
        showPage(f.large);
        at(0.2);
        EXPECT_EQ(currentLine(), "Love under the summer sun");
        for (int i = f.first; i <= f.last; ++i) EXPECT_TRUE(element("island.lyrics.row." + std::to_string(i))) << i;
        EXPECT_FALSE(element("island.lyrics.row." + std::to_string(f.first - 1)));
        EXPECT_FALSE(element("island.lyrics.row." + std::to_string(f.last + 1)));
        EXPECT_EQ(element("island.lyrics.row.0")->text, "Walking out at dawn");
        EXPECT_EQ(bool(element("island.lyrics.nudge.label")), f.nudgeRow);

        // The sung line in full white, its neighbours at 0.42, two away at 0.24.
        EXPECT_GT(inkOf("island.lyrics.row.1").max, 0.9);
        for (int i : {0, 2}) EXPECT_NEAR(inkOf("island.lyrics.row." + std::to_string(i)).max, 0.42, 0.06) << i;
        if (f.large) {
            EXPECT_NEAR(inkOf("island.lyrics.row.3").max, 0.24, 0.06);
        }
        savePNG(f.large ? "lyrics-large.png" : "lyrics-compact.png");

        // The heart and the sun follow the sung words; without pictures the row has less ink.
        const int withPictures = inkOf("island.lyrics.row.1").lit;
        setGlyphs(LyricsGlyphs::off);
        server->displayAll();
        const int without = inkOf("island.lyrics.row.1").lit;
        EXPECT_GT(withPictures, without + 40);
        // The next row ("Heart ... love") names the heart twice: no pictures there either way.
        setGlyphs(LyricsGlyphs::symbols);
        server->displayAll();
        window.reset();
        vt.runPending();
    }
}

TEST_F(LyricsPageTest, RowsFollowTheClockAcrossLineBoundariesWithNothingDrawnBetween) {
    lyrics->lyrics.set(words());
    play(9);  // line 1 runs from track time 8 to 11: its end is 2 s after the reading
    showPage(true);
    at(0.5);
    ASSERT_EQ(currentLine(), "Love under the summer sun");
    for (int step = 0; step < 3; ++step) {
        const double boundary = 2 + 3 * step;  // seconds after the reading
        SCOPED_TRACE(step);
        EXPECT_FALSE(host().isRequestingFrames());
        const auto layouts = host().layoutCount();
        at(boundary - 0.01);
        EXPECT_EQ(host().layoutCount(), layouts) << "no redraw inside a line";
        const std::string before = currentLine();
        at(boundary + 0.002);
        EXPECT_GT(host().layoutCount(), layouts);
        EXPECT_EQ(currentLine(), words().lines[std::size_t(2 + step)].text) << "the line that just began";
        EXPECT_NE(currentLine(), before);

        // The rows slide up a row with the spring and come to rest.
        const std::string row = "island.lyrics.row." + std::to_string(2 + step);
        at(boundary + 0.02);
        const double moving = element(row)->frame.midY();
        at(boundary + 1.5);
        const double rest = element(row)->frame.midY();
        EXPECT_GT(moving - rest, 5) << "starts where the next row stood";
        EXPECT_FALSE(host().isRequestingFrames());
    }
}

TEST_F(LyricsPageTest, APausedSongDrawsOnceAndStays) {
    lyrics->lyrics.set(words());
    play(12.5, false);
    showPage(true);
    at(0.5);
    EXPECT_EQ(currentLine(), "Heart of mine, my love");
    const auto layouts = host().layoutCount();
    at(30);
    EXPECT_EQ(host().layoutCount(), layouts);
    EXPECT_FALSE(host().isRequestingFrames());
    EXPECT_EQ(currentLine(), "Heart of mine, my love");
}

TEST_F(LyricsPageTest, EdgesOfTheSongKeepTheCurrentRowInTheMiddle) {
    struct Case {
        const char* name;
        Lyrics lyrics;
        double position;
        bool large;
        std::string current;
        std::vector<std::pair<int, std::string>> rows;  // index, text (" " for an empty row)
        std::vector<std::pair<int, double>> ink;        // index, brightest white
        bool nudgeRow;
    };
    const std::vector<Case> cases = {
        {"before the first line, large", words(), 2, true, "Lyrics",
         {{-3, " "}, {-2, " "}, {-1, " "}, {0, "Walking out at dawn"}, {1, "Love under the summer sun"}},
         {{0, 0.42}, {1, 0.24}}, true},
        {"before the first line, compact", words(), 2, false, "Lyrics", {{-2, " "}, {-1, " "}, {0, "Walking out at dawn"}},
         {{0, 0.42}}, false},
        {"plain lyrics", words(LyricsKind::plain), 12, true, "Lyrics",
         {{-1, " "}, {0, "Walking out at dawn"}, {1, "Love under the summer sun"}}, {{0, 0.42}, {1, 0.24}}, false},
        {"the last line", words(), 21, true, "And then it ends",
         {{3, "Rain on the night road"}, {4, "Stars above the town"}, {5, "And then it ends"}, {6, " "}, {7, " "}},
         {{5, 1.0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lyrics->lyrics.set(c.lyrics);
        play(c.position, true, c.name);
        showPage(c.large);
        at(0.3);
        EXPECT_EQ(currentLine(), c.current);
        for (const auto& [i, text] : c.rows) {
            auto e = element("island.lyrics.row." + std::to_string(i));
            ASSERT_TRUE(e) << i;
            EXPECT_EQ(e->text, text) << i;
        }
        for (const auto& [i, white] : c.ink) EXPECT_NEAR(inkOf("island.lyrics.row." + std::to_string(i)).max, white, 0.06) << i;
        EXPECT_EQ(bool(element("island.lyrics.nudge.label")), c.nudgeRow);
        // Plain lyrics never move on.
        const auto layouts = host().layoutCount();
        if (!c.lyrics.isTimed()) {
            at(20);  // plain lyrics never move on
            EXPECT_EQ(host().layoutCount(), layouts);
        }
        window.reset();
        vt.runPending();
    }
}

TEST_F(LyricsPageTest, NudgeButtonsLabelAndHotKeysMoveTheWordsAsTheirTextsSay) {
    lyrics->lyrics.set(words());
    play(9);
    showPage(true);
    at(0.2);
    auto label = [&] { return element("island.lyrics.nudge.label")->text; };
    EXPECT_EQ(label(), "In sync");
    EXPECT_NEAR(inkOf("island.lyrics.nudge.label").max, 0.35, 0.06) << "dim at exactly 0";
    EXPECT_EQ(element("island.lyrics.nudge.later")->label, "Lyrics later");
    EXPECT_EQ(element("island.lyrics.nudge.sooner")->label, "Lyrics sooner");

    clickOn("island.lyrics.nudge.later");
    EXPECT_NEAR(offset(), -0.1, 1e-9);
    EXPECT_EQ(label(), "\u22120.1 s");
    EXPECT_NEAR(inkOf("island.lyrics.nudge.label").max, 0.75, 0.06);
    clickOn("island.lyrics.nudge.sooner");
    clickOn("island.lyrics.nudge.sooner");
    EXPECT_NEAR(offset(), 0.1, 1e-9);
    EXPECT_EQ(label(), "+0.1 s");

    // option+Right: sooner; option+Left: later, for the track playing.
    EXPECT_EQ(server->hotKeyCount(), 2u);
    for (int i = 0; i < 5; ++i) server->pressHotKey(platform::KeyCode::rightArrow, Mod::option);
    server->pressHotKey(platform::KeyCode::leftArrow, Mod::option);
    EXPECT_NEAR(offset(), 0.5, 1e-9);
    EXPECT_EQ(label(), "+0.5 s");
    // Half a second sooner: the line that ended 2 s after the reading now ends at 1.5 s.
    at(1.45);
    EXPECT_EQ(currentLine(), "Love under the summer sun");
    at(1.51);
    EXPECT_EQ(currentLine(), "Heart of mine, my love");

    // A single click on the label does nothing; a double click resets.
    clickOn("island.lyrics.nudge.label");
    vt.advance(1);
    EXPECT_NEAR(offset(), 0.5, 1e-9);
    clickOn("island.lyrics.nudge.label");
    vt.advance(0.1);
    clickOn("island.lyrics.nudge.label");
    vt.advance(1);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(label(), "In sync");
    EXPECT_TRUE(nudges.nudges.get().offsets().empty());
}

TEST_F(LyricsPageTest, HotKeysAreRegisteredOnceWhilePagesWithLinesShow) {
    lyrics->lyrics.set(words());
    play(9);
    platform::Observable<int> page{0};  // 0: the open island's, 1: the big island's, 2: none
    auto s = services();
    auto isl = island;
    show([&page, isl, s] {
        switch (page.get()) {
            case 0: return LyricsPage(isl, false, s).id("open");
            case 1: return LyricsPage(isl, true, s).id("big");
            default: return View();
        }
    });
    at(0.2);
    EXPECT_EQ(keys.users(), 1);
    EXPECT_EQ(server->hotKeyCount(), 2u);
    for (int next : {1, 0, 1}) {
        page.set(next);
        at(0.3);
        EXPECT_EQ(keys.users(), 1) << next;
        EXPECT_EQ(server->hotKeyCount(), 2u) << "registered once";
    }
    // The song loses its lyrics: the notice holds no keys.
    lyrics->lyrics.set(std::nullopt);
    at(0.4);
    EXPECT_TRUE(element("island.lyrics.notice"));
    EXPECT_EQ(keys.users(), 0);
    EXPECT_EQ(server->hotKeyCount(), 0u);
    lyrics->lyrics.set(words());
    at(0.5);
    EXPECT_EQ(server->hotKeyCount(), 2u);
    page.set(2);
    at(0.6);
    EXPECT_EQ(keys.users(), 0);
    EXPECT_EQ(server->hotKeyCount(), 0u);
    // A page whose window goes lets go as well.
    page.set(0);
    at(0.7);
    EXPECT_EQ(server->hotKeyCount(), 2u);
    window.reset();
    vt.runPending();
    EXPECT_EQ(keys.users(), 0);
    EXPECT_EQ(server->hotKeyCount(), 0u);
}

TEST_F(LyricsPageTest, NoticesStandInWhenThereIsNothingToShow) {
    auto noticeText = [&] {
        auto e = element("island.lyrics.notice");
        if (!e) return std::string("(no notice)");
        for (const char* text : {"Nothing playing", "No lyrics for this song"})
            if (host().findText(text)) return std::string(text);
        return std::string("(no text)");
    };
    lyrics->lyrics.set(words());
    showPage(true);
    EXPECT_EQ(noticeText(), "Nothing playing");
    play(9);
    at(0.1);
    EXPECT_FALSE(element("island.lyrics.notice"));
    // Over lines, a right click opens the look switcher.
    auto lines = element("island.lyrics.lines");
    ASSERT_TRUE(lines);
    server->click(onScreen({lines->frame.midX(), lines->frame.midY()}), platform::MouseButtons::right);
    vt.runPending();
    EXPECT_TRUE(switcher.isOpen());
    switcher.close();
    lyrics->lyrics.set(Lyrics::instrumental());
    at(0.2);
    EXPECT_EQ(noticeText(), "No lyrics for this song");
    lyrics->lyrics.set(std::nullopt);
    at(0.3);
    EXPECT_EQ(noticeText(), "No lyrics for this song");
    EXPECT_EQ(keys.users(), 0);
    // The switcher cannot be opened over a notice.
    EXPECT_FALSE(element("island.lyrics.catcher"));
}

}  // namespace lyricspage_test
