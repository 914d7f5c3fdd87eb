// The lyric card as a user makes one in the built application under Xvfb with openbox: mpv plays
// a song whose synced lines are in the lyrics cache, "Make Lyric Card…" in the status menu opens
// the card window at the playing line, a click picks the next line, Ctrl+C gives a GTK program the
// card as PNG and TIFF, Ctrl+S asks the desktop's file chooser (the portal on the private bus)
// and writes the file there, the preview dragged onto a GTK window gives it the card's file, and
// Escape closes the window. Then the lyrics switcher on the island opens it again at the playing
// line. Screenshots in lyric-card-e2e/.
#include "AppUnderXvfb.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AssistiveTool.h"
#include "Mpv.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/SettingsPortal.h"

namespace lyric_card_e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::readFile;
using e2e::waitFor;
using Json = nlohmann::json;

const e2e::TaggedSong kSong{"Paper Lanterns", "The Night Owls", "Harbour", 60};

// Each line its own words, one every 4 s, so the playing line moves on as mpv plays.
const std::vector<std::string> kLines{"coffee on the window", "every light is on", "somewhere far away", "the river keeps going",
                                  "golden hour again", "dancing in the kitchen", "radio plays our song",
                                  "quiet summer morning", "paper lanterns rise", "over the night market",
                                  "we were never lost", "hold the city still", "rain on the rooftops", "one more time"};

// The line playing at `seconds` into the song (every four seconds from 0.5 s), -1 before the first.
int lineAt(double seconds) {
    if (seconds < 0) seconds += kSong.seconds;  // a moment ago, before mpv looped
    return seconds < 0.5 ? -1 : std::min(int((seconds - 0.5) / 4), int(kLines.size()) - 1);
}

// The check mark of a picked row, in the accent colour.
bool accentInk(std::uint32_t c) {
    const int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
    return b > 200 && r < 110 && g > 80 && g < 170;
}

// The accent's wash behind a picked row on the light window.
bool pickedWash(std::uint32_t c) {
    const int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
    return b > 225 && b - r > 14 && b - r < 40 && g > r && g < b;
}

// The vertical extent of the rows of `s` whose pixels in `area` `match` accepts, top to bottom:
// runs of such rows, joined across gaps of up to 3 pixels.
std::vector<std::pair<int, int>> bands(const testsupport::Shot& s, e2e::Region area, const std::function<bool(std::uint32_t)>& match,
                                       int minimum) {
    std::vector<std::pair<int, int>> out;
    for (int y = std::max(0, area.y); y < std::min(s.height, area.y + area.h); ++y) {
        int n = 0;
        for (int x = std::max(0, area.x); x < std::min(s.width, area.x + area.w); ++x) n += match(s.at(x, y));
        if (n < minimum) continue;
        if (!out.empty() && y - out.back().second <= 4) out.back().second = y;
        else out.push_back({y, y});
    }
    return out;
}

// The width and height a PNG's header gives; zero when the bytes are no PNG.
std::pair<int, int> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto be = [&](std::size_t at) {
        return int(std::uint8_t(bytes[at])) << 24 | int(std::uint8_t(bytes[at + 1])) << 16 | int(std::uint8_t(bytes[at + 2])) << 8 |
               int(std::uint8_t(bytes[at + 3]));
    };
    return {be(16), be(20)};
}

class LyricCardApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "mpv", "sox"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!fs::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        if (!testsupport::SettingsPortal::available()) GTEST_SKIP() << "xdg-desktop-portal and its GTK back end are needed";
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
        if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
        startDesktop(false);
        if (HasFatalFailure()) return;
        portal = std::make_unique<testsupport::SettingsPortal>(*busAddress, display(), dir.path() / "portal", "default");
        ASSERT_TRUE(portal->ok()) << portal->logs();
        e2e::seedLyrics(dir.path() / "data", kSong, "21", e2e::everyFourSeconds(kLines));
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        portal.reset();
        assistive.reset();
        a11y.reset();
    }
    fs::path log() const { return dir.path() / "vantor.log"; }
    // A GTK program's answer about the clipboard (tests/support/gtk_helper.py).
    std::string gtkReads(const std::string& mode) {
        const auto out = dir.path() / (mode + ".txt");
        EXPECT_EQ(testsupport::runChild({"/usr/bin/python3", testsupport::gtkHelper(), mode, out.string()},
                                        testsupport::environmentWithDisplay(display())),
                  0);
        return readFile(out);
    }

    // Opens the status menu until it offers "Make Lyric Card…" (the lyrics come after the song)
    // and chooses it.
    bool chooseMakeLyricCard() {
        std::optional<e2e::WindowInfo> item;
        if (!waitFor([&] { return (item = e2e::windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s)) return false;
        return waitFor(
            [&] {
                const auto before = appEvents.count();
                click(item->x + item->width / 2, item->y + item->height / 2);
                const auto built = appEvents.waitFor("menu.rebuilt", 10s, before);
                std::optional<e2e::WindowInfo> menu;
                const auto titles = built ? built->value("titles", Json::array()) : Json::array();
                const auto entry = std::find(titles.begin(), titles.end(), "Make Lyric Card…");
                if (entry == titles.end() || !waitFor([&] { return (menu = e2e::windowNamed(dpy, "Menu")).has_value(); }, 10s)) {
                    xdotool({"key", "Escape"});
                    waitFor([&] { return !e2e::windowNamed(dpy, "Menu"); }, 5s);
                    return false;
                }
                // The entries below it (Settings…, About, Quit…) are all enabled: count from the end.
                std::size_t below = 0;
                for (auto t = entry + 1; t != titles.end(); ++t) below += t->is_string() && !t->get<std::string>().empty();
                const auto rows = e2e::drawnMenuRows(dpy, *menu, 5s, below + 2);
                if (rows.size() <= below) return false;
                click(std::max(menu->x, 0) + 40, rows[rows.size() - 1 - below]);
                return true;
            },
            60s);
    }

    // Where an assistive tool finds the node named `name` (with `role`), the island's own
    // accessibility telling the test where to click as it would tell a screen reader.
    std::optional<e2e::Region> placeOf(const std::string& name, const std::string& role) {
        const Json out = tool().act("Vantor", Json::array({{{"awaitName", name}, {"role", role}, {"as", "it"}, {"seconds", 20}},
                                                         {{"extents", "it"}}}));
        if (!out.contains("steps") || out.at("steps").size() != 2 || !out.at("steps")[0].value("found", false)) {
            ADD_FAILURE() << out.dump();
            return std::nullopt;
        }
        const Json& e = out.at("steps")[1].at("extents");
        return e2e::Region{e[0].get<int>(), e[1].get<int>(), e[2].get<int>(), e[3].get<int>()};
    }
    // The island's playing line as an assistive tool reads it on the lyrics page: its words and place.
    std::optional<std::pair<std::string, e2e::Region>> playingLineOnTheIsland() {
        std::optional<std::pair<std::string, e2e::Region>> seen;
        waitFor(
            [&] {
                const Json tree = tool().dump("Vantor");
                for (const auto& n : tree.value("nodes", Json::array())) {
                    const std::string name = n.value("name", "");
                    const auto e = n.value("extents", Json::array());
                    if (e.size() == 4 && std::find(kLines.begin(), kLines.end(), name) != kLines.end() && e[2].get<int>() > 0)
                        seen = {{name, e2e::Region{e[0].get<int>(), e[1].get<int>(), e[2].get<int>(), e[3].get<int>()}}};
                }
                return seen.has_value();
            },
            20s);
        return seen;
    }

    // One tool for the test: its runs are numbered, each with its own files.
    e2e::AssistiveTool& tool() {
        if (!assistive) assistive = std::make_unique<e2e::AssistiveTool>(*a11y, dir.path(), log());
        return *assistive;
    }

    std::unique_ptr<testsupport::SettingsPortal> portal;
    std::unique_ptr<testsupport::AccessibilityBus> a11y;
    std::unique_ptr<e2e::AssistiveTool> assistive;
};

TEST_F(LyricCardApp, MadeFromTheStatusMenuPickedCopiedSavedDraggedClosedThenFromTheSwitcher) {
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "lanterns.flac", kSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(*busAddress) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");
    ASSERT_GT(launchAndWait(log()), 0);

    // The status menu's entry opens the window, centred, at the playing line, which is picked.
    auto mark = appEvents.count();
    ASSERT_TRUE(chooseMakeLyricCard()) << readFile(log());
    const auto opened = appEvents.waitFor("lyricCard.opened", 15s, mark);
    ASSERT_TRUE(opened) << readFile(log());
    const int current = opened->value("current", -1);
    ASSERT_GE(current, 0);
    EXPECT_EQ(opened->value("picked", Json::array()), Json::array({current}));
    EXPECT_EQ(opened->value("title", ""), kSong.title);
    std::optional<e2e::WindowInfo> window;
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Lyric Card")).has_value(); }, 10s));
    EXPECT_NEAR(window->width, 940, 2);
    EXPECT_NEAR(window->height, 660, 2);
    EXPECT_NEAR(window->x + window->width / 2, DisplayWidth(dpy, DefaultScreen(dpy)) / 2, 40);

    // The picked row, as the user sees it: its check mark and its wash in the lines column.
    const e2e::Region lines{window->x + 12, window->y + 110, 316, window->height - 120};
    std::vector<std::pair<int, int>> wash;
    const auto shown = settledShotWhen(lines, [&](const testsupport::Shot& s) {
        wash = bands(s, lines, pickedWash, 150);
        return wash.size() == 1 && bands(s, lines, accentInk, 3).size() == 1;
    });
    ASSERT_TRUE(shown) << wash.size() << " picked rows seen\n" << readFile(log());
    EXPECT_TRUE(e2e::saveShot(*shown, "lyric-card-e2e", "opened-at-the-playing-line"));

    // A click on the row below it (above it when it is the last) picks that line too.
    const int rowHeight = wash[0].second - wash[0].first + 1, pitch = rowHeight + 2;
    const int centre = (wash[0].first + wash[0].second) / 2;
    const bool below = centre + pitch < lines.y + lines.h - rowHeight;
    const int other = below ? current + 1 : current - 1;
    mark = appEvents.count();
    click(window->x + 170, below ? centre + pitch : centre - pitch);
    const auto picked = appEvents.waitFor("lyricCard.picked", 10s, mark);
    ASSERT_TRUE(picked) << readFile(log());
    EXPECT_EQ(picked->value("picked", Json::array()), Json::array({std::min(current, other), std::max(current, other)}));
    const auto two = settledShotWhen(lines, [&](const testsupport::Shot& s) { return bands(s, lines, accentInk, 3).size() == 2; });
    ASSERT_TRUE(two) << "the second row never showed picked";
    EXPECT_TRUE(e2e::saveShot(*two, "lyric-card-e2e", "two-lines-picked"));

    // Ctrl+C: a GTK program sees PNG and TIFF offered and pastes the 1080 x 1350 card.
    mark = appEvents.count();
    ASSERT_EQ(xdotool({"key", "ctrl+c"}), 0);
    const auto copied = appEvents.waitFor("lyricCard.copied", 30s, mark);
    ASSERT_TRUE(copied) << readFile(log());
    ASSERT_TRUE(copied->value("ok", false)) << readFile(log());
    const auto types = gtkReads("read-types");
    EXPECT_NE(types.find("image/png "), std::string::npos) << types;
    EXPECT_NE(types.find("image/tiff "), std::string::npos) << types;
    EXPECT_EQ(gtkReads("read-image"), "image 1080x1350");

    // Ctrl+S: the portal's chooser, proposing the card's name; a path typed and Return write it.
    mark = appEvents.count();
    ASSERT_EQ(xdotool({"key", "ctrl+s"}), 0);
    std::optional<e2e::WindowInfo> chooser;
    ASSERT_TRUE(waitFor([&] { return (chooser = e2e::managedWindow(dpy, "Save Lyric Card")).has_value(); }, 30s))
        << readFile(log()) << portal->logs();
    // Typed into once it has drawn and holds the keyboard.
    const e2e::Region inChooser{chooser->x + chooser->width / 4, chooser->y + chooser->height / 4, chooser->width / 2, chooser->height / 2};
    const auto drawn = settledShotWhen(inChooser, [&](const testsupport::Shot& s) {
        return e2e::countPixels(s, inChooser, e2e::isBright) > inChooser.w * inChooser.h / 4;
    });
    ASSERT_TRUE(drawn) << "the chooser never drew";
    EXPECT_TRUE(e2e::saveShot(*drawn, "lyric-card-e2e", "save-chooser"));
    ASSERT_EQ(xdotool({"windowactivate", "--sync", std::to_string(chooser->id)}), 0);
    const auto target = dir.path() / "home" / "my card.png";
    fs::create_directories(target.parent_path());
    ASSERT_EQ(xdotool({"key", "ctrl+a"}), 0);
    ASSERT_EQ(xdotool({"type", "--delay", "20", target.string()}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    const auto saved = appEvents.waitFor("lyricCard.saved", 30s, mark);
    ASSERT_TRUE(saved) << readFile(log()) << portal->logs();
    EXPECT_TRUE(saved->value("ok", false));
    std::string written;
    for (const auto& f : fs::recursive_directory_iterator(dir.path(), fs::directory_options::skip_permission_denied))
        if (f.path().extension() == ".png") written += f.path().string() + "\n";
    EXPECT_EQ(pngSize(readFile(target)), (std::pair<int, int>{1080, 1350})) << written;

    // The preview dragged onto a GTK window gives it the card's file, in the private folder.
    ASSERT_TRUE(waitFor([&] { return !e2e::managedWindow(dpy, "Save Lyric Card"); }, 10s));
    const auto dropped = dir.path() / "dropped.txt";
    ASSERT_GT(startGtk("drop-target", {"40", "40", dropped.string()}), 0);
    const int cardX = window->x + 340 + (window->width - 340) / 2, cardY = window->y + window->height / 2;
    ASSERT_EQ(xdotool({"mousemove", std::to_string(cardX), std::to_string(cardY)}), 0);
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{cardX - 10, cardY - 5}, {cardX - 60, cardY - 40}, {300, 200}, {120, 120}, {100, 100}})
        ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}), 0);
    // The target takes the drop once the window manager and the helper have seen the pointer there.
    ASSERT_EQ(xdotool({"mousemove", "--sync", "95", "95"}), 0);
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(waitFor([&] { return !readFile(dropped).empty(); }, 15s)) << "the GTK program took nothing\n" << readFile(log());
    const std::string uri = readFile(dropped);
    EXPECT_EQ(uri.rfind("file://" + (dir.path() / "run").string(), 0), 0u) << uri;
    EXPECT_NE(uri.find("/Vantor%20Lyric%20Cards/The%20Night%20Owls%20-%20Paper%20Lanterns"), std::string::npos) << uri;

    // Escape closes the window and ends the card.
    mark = appEvents.count();
    ASSERT_EQ(xdotool({"mousemove", std::to_string(window->x + 170), std::to_string(window->y + 60)}), 0);
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(appEvents.waitFor("lyricCard.closed", 10s, mark)) << readFile(log());
    EXPECT_TRUE(waitFor([&] { return !e2e::managedWindow(dpy, "Lyric Card"); }, 10s));

    // The island's lyrics switcher makes one too. The pointer at the top opens the island; its
    // "Lyrics" page; a right click over the lines opens the switcher; its "Make Lyric Card…"
    // clicked where the tool finds it opens the window again, at the line playing then.
    const int middle = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
    mark = appEvents.count();
    ASSERT_EQ(xdotool({"mousemove", std::to_string(middle), "2"}), 0);
    ASSERT_TRUE(appEvents.waitFor("island.opened", 10s, mark)) << readFile(log());
    // Its tabs are where the tool says once it has grown open; the lines once their page stands.
    ASSERT_TRUE(appEvents.waitFor("island.settled", 10s, mark, [](const Json& e) { return e.value("mode", "") == "open"; }))
        << appEvents.dump();
    const auto tab = placeOf("Lyrics", "push button");
    ASSERT_TRUE(tab);
    mark = appEvents.count();
    click(tab->x + tab->w / 2, tab->y + tab->h / 2);
    ASSERT_TRUE(appEvents.waitFor("island.page.shown", 10s, mark, [](const Json& e) { return e.value("page", "") == "lyrics"; }))
        << appEvents.dump();
    const auto playing = playingLineOnTheIsland();
    ASSERT_TRUE(playing) << "no lyric line on the island\n" << readFile(log());
    const e2e::Region over = playing->second;
    ASSERT_EQ(xdotool({"mousemove", std::to_string(over.x + over.w / 2), std::to_string(over.y + over.h / 2), "click", "3"}), 0);
    const auto button = placeOf("Make Lyric Card", "push button");
    ASSERT_TRUE(button);
    const e2e::Region island{middle - 320, 0, 640, button->y + 80};
    const auto switcher = settledShotWhen(island, [&](const testsupport::Shot& s) {
        return e2e::countPixels(s, {button->x, button->y, button->w, button->h}, [](std::uint32_t c) { return (c & 0xff) > 120; }) > 10;
    });
    ASSERT_TRUE(switcher) << "the switcher's button never drew";
    EXPECT_TRUE(e2e::saveShot(*switcher, "lyric-card-e2e", "island-switcher"));
    mark = appEvents.count();
    click(button->x + button->w / 2, button->y + button->h / 2);
    const auto again = appEvents.waitFor("lyricCard.opened", 15s, mark);
    ASSERT_TRUE(again) << readFile(log());
    const auto position = e2e::playbackPosition(*busAddress);
    ASSERT_TRUE(position);
    // Read just after the window opened: the line then, or the one before it when a new line
    // began in between. The application runs the player's clock on from its last report, and a
    // player held up on a busy machine falls behind that (the line after, by a quarter second
    // under load): up to a second ahead is the same moment.
    const int reopened = again->value("current", -2);
    EXPECT_TRUE(reopened == lineAt(*position) || reopened == lineAt(*position - 2) || reopened == lineAt(*position + 1))
        << reopened << " at " << *position << " s";
    EXPECT_EQ(again->value("picked", Json::array()), Json::array({reopened}));
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Lyric Card")).has_value(); }, 10s));
    const e2e::Region column{window->x + 12, window->y + 110, 316, window->height - 120};
    const auto reopenedShot = settledShotWhen(column, [&](const testsupport::Shot& s) { return bands(s, column, accentInk, 3).size() == 1; });
    ASSERT_TRUE(reopenedShot) << "the playing row never showed picked";
    EXPECT_TRUE(e2e::saveShot(*reopenedShot, "lyric-card-e2e", "made-from-the-switcher"));
}

}  // namespace lyric_card_e2e
