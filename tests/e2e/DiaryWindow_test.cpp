// The Listening Log as a user meets it: mpv plays a short song, the log counts it, the hot key
// shows the window listing it under today, and the window turns dark with the desktop; the
// week's card saved through the desktop's save dialog and shared with the clipboard and the file
// manager; the hot key in front of another program, and held by another program.
#include "AppUnderXvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Mpv.h"
#include "platform/graphics/Image.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/Desktop.h"
#include "support/SettingsPortal.h"

namespace diarywindow_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

const e2e::TaggedSong kSong{"Morning Tone", "Band", "Album", 40};

// A day counted from today, at noon here.
std::time_t localNoon(int daysFromToday) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_mday += daysFromToday;
    t.tm_hour = 12;
    t.tm_min = t.tm_sec = 0;
    t.tm_isdst = -1;
    return std::mktime(&t);
}
std::string formatted(std::time_t when, const char* format, bool utc) {
    std::tm t{};
    if (utc) gmtime_r(&when, &t);
    else localtime_r(&when, &t);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &t));
}
std::string dayKey(std::time_t when) { return formatted(when, "%Y-%m-%d", false); }
int weekdayToday() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t.tm_wday;  // 0 is Sunday, the first day of this locale's week
}

class DiaryWindowApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "openbox is needed";
        startDesktop(false);
        if (HasFatalFailure()) return;
        writeDefaults({{"feature.diary.enabled", true}});
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        portal.reset();
    }
    void startPortal() {
        if (!testsupport::SettingsPortal::available()) GTEST_SKIP() << "xdg-desktop-portal and its GTK back end are needed";
        portal = std::make_unique<testsupport::SettingsPortal>(*busAddress, display(), dir.path() / "portal", "default");
        ASSERT_TRUE(portal->ok()) << portal->logs();
    }
    std::filesystem::path log() const { return dir.path() / "vantor.log"; }
    testsupport::Shot shot(const char* file) {
        auto s = testsupport::screenshot(*xvfb, dir.path() / file);
        return s ? *s : testsupport::Shot{};
    }
    // How many bright pixels the middle of the window shows.
    int brightInside(const testsupport::Shot& s, const e2e::WindowInfo& w) {
        return e2e::countPixels(s, {w.x + w.width / 4, w.y + w.height / 4, w.width / 2, w.height / 2}, e2e::isBright);
    }

    // The log the user kept before this launch: three songs heard at noon on `day`.
    void seedDiary(std::time_t day) {
        const auto folder = dir.path() / "data" / "Vantor" / "Diary";
        fs::create_directories(folder);
        nlohmann::json plays = nlohmann::json::array();
        for (int i = 0; i < 3; ++i)
            plays.push_back({{"album", "Album"}, {"artist", "Artist " + std::to_string(i)}, {"colour", {{"blue", 0.5}, {"green", 0.3}, {"red", 0.8}}},
                             {"duration", 200}, {"id", "00000000-0000-4000-8000-00000000000" + std::to_string(i + 1)},
                             {"startedAt", formatted(day + 300 * i, "%Y-%m-%dT%H:%M:%SZ", true)},
                             {"title", "Song " + std::to_string(i)}, {"trackID", "track-" + std::to_string(i)}});
        std::ofstream(folder / "diary.json") << nlohmann::json{{"liked", nlohmann::json::array()}, {"plays", plays}, {"version", 1}}.dump();
    }

    ::Window activeWindow() {
        const auto active = e2e::rootWindows(dpy, "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active.front();
    }
    // Whether `upper` stands above `lower` in the window manager's stacking order.
    bool above(::Window upper, ::Window lower) {
        const auto order = e2e::rootWindows(dpy, "_NET_CLIENT_LIST_STACKING");  // bottom to top
        const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    // The log's window once it is shown and active.
    std::optional<e2e::WindowInfo> activeLog() {
        std::optional<e2e::WindowInfo> window;
        waitFor([&] { return (window = e2e::managedWindow(dpy, "Listening Log")) && activeWindow() == window->id; }, 10s);
        if (window && activeWindow() != window->id) return std::nullopt;
        return window;
    }

    // A place on the page, from the window's top left: the header's buttons, 28 wide and 6 apart,
    // end 40 from the right edge, their row centred 62 down; the week's days share the card's width.
    int clickIn(const e2e::WindowInfo& w, int x, int y) { return click(w.x + x, w.y + y); }
    static constexpr int headerY = 62;
    int exportX(const e2e::WindowInfo& w) const { return w.width - 40 - 14; }
    int previousWeekX(const e2e::WindowInfo& w) const { return exportX(w) - 2 * 34; }

    // Clicks at (x, y) and waits for a menu with `rows` enabled rows: their centres, empty when
    // none showed.
    std::vector<int> menuAfterClick(int x, int y, std::size_t rows, std::optional<e2e::WindowInfo>& menu) {
        waitFor([&] { return !e2e::windowNamed(dpy, "Menu").has_value(); }, 5s);
        if (click(x, y) != 0) return {};
        if (!waitFor([&] { return (menu = e2e::windowNamed(dpy, "Menu")).has_value(); }, 10s)) return {};
        auto found = e2e::drawnMenuRows(dpy, *menu, 5s, rows);
        return found.size() == rows ? found : std::vector<int>{};
    }
    // Waits for this menu's own window to go: the row may open the next menu at once ("Share…"
    // does, at the pointer), often before a look for any menu at all would find none.
    bool chooseRow(const e2e::WindowInfo& menu, int rowY) {
        click(std::max(menu.x, 0) + 40, rowY);
        return waitFor(
            [&] {
                const auto shown = e2e::viewableWindows(dpy);
                return std::none_of(shown.begin(), shown.end(), [&](const e2e::WindowInfo& w) { return w.id == menu.id; });
            },
            5s);
    }
    // The export button's menu: "Share…", then (after a separator) "Light PNG…" and "Dark PNG…".
    bool chooseExport(const e2e::WindowInfo& w, std::size_t row) {
        std::optional<e2e::WindowInfo> menu;
        const auto rows = menuAfterClick(w.x + exportX(w), w.y + headerY, 3, menu);
        return rows.size() == 3 && chooseRow(*menu, rows[row]);
    }
    // The desktop's save dialog, once it is up and has the keyboard.
    std::optional<e2e::WindowInfo> saveDialog() {
        std::optional<e2e::WindowInfo> d;
        waitFor([&] { return (d = e2e::managedWindow(dpy, "Save the Week's Card")) && activeWindow() == d->id; }, 15s);
        if (d && activeWindow() != d->id) return std::nullopt;
        return d;
    }

    std::unique_ptr<testsupport::SettingsPortal> portal;
};

TEST_F(DiaryWindowApp, ASongPlayedIsCountedListedUnderTodayAndTheWindowFollowsTheDesktopsDark) {
    for (const char* tool : {"mpv", "sox"})
        if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
    if (!std::filesystem::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
    startPortal();
    if (IsSkipped() || HasFatalFailure()) return;
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "tone.flac", kSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(*busAddress) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");
    const pid_t app = launchAndWait(log());
    ASSERT_GT(app, 0);

    // Counted at the log's tick once half a minute was heard, and written to the log file.
    ASSERT_TRUE(appEvents.waitFor("diary.recorded", 90s, 0, [](const nlohmann::json& e) { return e.value("title", "") == kSong.title; }))
        << readFile(log());
    const auto file = dir.path() / "data" / "Vantor" / "Diary" / "diary.json";
    EXPECT_NE(readFile(file).find(kSong.title), std::string::npos) << readFile(file);

    // The hot key shows the window, centred, listing the song under today.
    auto mark = appEvents.count();
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    ASSERT_TRUE(appEvents.waitFor("diary.page", 15s, mark, [](const nlohmann::json& e) {
        const auto songs = e.value("songs", nlohmann::json::array());
        return e.value("today", false) && songs.size() == 1 && songs[0] == kSong.title;
    })) << readFile(log());
    std::optional<e2e::WindowInfo> window;
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Listening Log")).has_value(); }, 10s));
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    EXPECT_NEAR(window->x + window->width / 2, screenW / 2, 40);
    EXPECT_NEAR(window->width, 720, 2);
    // Below the island, whose level bars move over the window's top.
    const e2e::Region inside{window->x + 20, window->y + 100, window->width - 40, 400};
    auto light = settledShotWhen(inside, [&](const testsupport::Shot& s) { return brightInside(s, *window) > 1000; });
    ASSERT_TRUE(light) << "the window never drew light";
    EXPECT_TRUE(e2e::saveShot(*light, "diary-e2e", "window-light"));

    // The desktop turns dark: so does the window, without being shown again.
    portal->setColorScheme("prefer-dark");
    auto dark = settledShotWhen(inside, [&](const testsupport::Shot& s) { return brightInside(s, *window) < brightInside(*light, *window) / 4; });
    if (!dark) e2e::saveShot(shot("dark.xwd"), "diary-e2e", "window-dark-failed");
    ASSERT_TRUE(dark) << "the window stayed light\n" << readFile(log());
    EXPECT_TRUE(e2e::saveShot(*dark, "diary-e2e", "window-dark"));

    // Moved to a corner, then, while it is the key window, the hot key hides it; the next press
    // brings the one window back centred at its size.
    ASSERT_EQ(xdotool({"search", "--name", "^Listening Log$", "windowmove", "%@", "0", "0"}), 0);
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Listening Log")) && window->x < 40; }, 10s));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    ASSERT_TRUE(waitFor([&] { return !e2e::managedWindow(dpy, "Listening Log").has_value(); }, 10s));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Listening Log")) && window->x > 40; }, 10s));
    EXPECT_NEAR(window->x + window->width / 2, screenW / 2, 40);
    EXPECT_NEAR(window->width, 720, 2);
    int named = 0;
    for (const auto& w : e2e::viewableWindows(dpy)) named += w.name == "Listening Log";
    EXPECT_LE(named, 1);
}

TEST_F(DiaryWindowApp, TheHotKeyBringsTheWindowForwardAndTheWeeksCardIsSavedAndShared) {
    startPortal();
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::DbusMock files(*busAddress, testsupport::DbusMock::Object{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                                           "org.freedesktop.FileManager1"});
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files.call("/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock.AddMethod",
                         {"org.freedesktop.FileManager1", "ShowItems", "ass", "''", "''"}),
              0);
    // Last week's Wednesday, so that it is never a day still to come.
    const int weekday = weekdayToday();
    const std::time_t wednesday = localNoon(3 - weekday - 7), weekStart = localNoon(-weekday - 7);
    seedDiary(wednesday);
    ASSERT_GT(launchAndWait(log()), 0);

    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    auto window = activeLog();
    ASSERT_TRUE(window) << "the hot key showed no active window\n" << readFile(log());

    // Another program's window comes in front and takes the keyboard: the hot key brings the log
    // forward rather than hiding it.
    ASSERT_GT(startGtk("toplevel", {"Another Program"}), 0);
    std::optional<e2e::WindowInfo> other;
    ASSERT_TRUE(waitFor([&] { return (other = e2e::managedWindow(dpy, "Another Program")) && activeWindow() == other->id; }, 10s));
    ASSERT_TRUE(above(other->id, window->id));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    window = activeLog();
    ASSERT_TRUE(window) << "the log was not brought forward\n" << readFile(log());
    EXPECT_TRUE(above(window->id, other->id));

    // The week before, then its Wednesday, once the strip shows that week's dates: the page's
    // model comes before its picture, and a click on the old strip picks this week's day.
    const e2e::Region strip{window->x + 20, window->y + 210, window->width - 40, 56};
    const auto thisWeek = settledShotWhen(strip, [](const testsupport::Shot&) { return true; });
    ASSERT_TRUE(thisWeek);
    auto mark = appEvents.count();
    ASSERT_EQ(clickIn(*window, previousWeekX(*window), headerY), 0);
    ASSERT_TRUE(appEvents.waitFor("diary.page", 10s, mark, [&](const nlohmann::json& e) { return e.value("day", "") == dayKey(localNoon(-7)); }))
        << readFile(log());
    ASSERT_TRUE(settledShotWhen(strip, [&](const testsupport::Shot& s) { return e2e::changedPixels(*thisWeek, s, strip, 48) > 20; }))
        << "the strip still shows this week";
    mark = appEvents.count();
    ASSERT_EQ(clickIn(*window, window->width / 2, 238), 0);  // the fourth of seven days, in the middle
    ASSERT_TRUE(appEvents.waitFor("diary.page", 10s, mark, [&](const nlohmann::json& e) {
        return e.value("day", "") == dayKey(wednesday) && e.value("songs", nlohmann::json::array()).size() == 3;
    })) << readFile(log());

    // "Dark PNG…": the dialog proposes the week's first day; Return saves the dark card there.
    const std::string name = "Vantor week " + dayKey(weekStart) + ".png";
    ASSERT_TRUE(chooseExport(*window, 2));
    auto dialog = saveDialog();
    ASSERT_TRUE(dialog) << "no save dialog came\n" << portal->logs() << readFile(log());
    // Drawn: GTK's light body beside the log's window.
    const e2e::Region beside{dialog->x + 10, dialog->y + 60, std::min(150, window->x - dialog->x - 20), 300};
    auto drawn = settledShotWhen(beside, [&](const testsupport::Shot& s) { return e2e::countPixels(s, beside, e2e::isBright) > beside.w * beside.h / 2; });
    ASSERT_TRUE(drawn) << "the save dialog never drew";
    EXPECT_TRUE(e2e::saveShot(*drawn, "diary-e2e", "save-dialog"));
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    const auto saved = portal->home() / name;
    ASSERT_TRUE(waitFor([&] { return fs::exists(saved); }, 15s)) << "nothing saved as " << name << "\n" << portal->logs() << readFile(log());
    const auto card = platform::loadImage(saved.string());
    ASSERT_TRUE(card) << card.message;
    EXPECT_EQ(card.image->width(), 912);
    EXPECT_EQ(card.image->height(), 1232);
    // The padding's grey of the dark card, at a corner and beside the card's middle.
    for (auto [x, y] : {std::pair{4, 4}, std::pair{20, 616}, std::pair{907, 1227}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_NEAR(card.image->pixel(x, y).r, 0.06, 0.02);
    }
    const auto savedBytes = readFile(saved);
    std::error_code kept;
    fs::copy_file(saved, fs::path(VANTOR_BINARY_DIR) / "diary-e2e" / "saved-dark-card.png", fs::copy_options::overwrite_existing, kept);

    // "Light PNG…" and Escape: the dialog goes and nothing is written.
    ASSERT_TRUE(chooseExport(*window, 1));
    ASSERT_TRUE(saveDialog()) << "no save dialog came\n" << portal->logs();
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(waitFor([&] { return !e2e::managedWindow(dpy, "Save the Week's Card"); }, 10s));
    ASSERT_TRUE(activeLog());

    // "Share…" writes the card privately and offers it at the pointer; "Copy Image" puts it on the
    // clipboard, where another program pastes it.
    const auto shared = dir.path() / "run" / "vantor" / name;
    std::optional<e2e::WindowInfo> menu;
    auto shareMenu = [&] {
        if (!chooseExport(*window, 0)) return std::vector<int>{};
        if (!waitFor([&] { return (menu = e2e::windowNamed(dpy, "Menu")).has_value(); }, 15s)) return std::vector<int>{};
        auto rows = e2e::drawnMenuRows(dpy, *menu, 5s, 3);
        return rows.size() == 3 ? rows : std::vector<int>{};
    };
    auto rows = shareMenu();
    ASSERT_EQ(rows.size(), 3u) << readFile(log());
    ASSERT_TRUE(fs::exists(shared));
    EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(e2e::saveShot(shot("share.xwd"), "diary-e2e", "share-menu"));
    ASSERT_TRUE(chooseRow(*menu, rows[0]));
    const auto pasted = dir.path() / "pasted.txt";
    ASSERT_EQ(testsupport::runChild({"/usr/bin/python3", testsupport::gtkHelper(), "read-image", pasted.string()},
                                    testsupport::environmentWithDisplay(display()), {(dir.path() / "gtk.log").string(), true, true}),
              0);
    EXPECT_EQ(readFile(pasted), "image 912x1232") << readFile(dir.path() / "gtk.log");

    // "Show in Files" asks the file manager to show the shared file.
    rows = shareMenu();
    ASSERT_EQ(rows.size(), 3u) << readFile(log());
    ASSERT_TRUE(chooseRow(*menu, rows[2]));
    std::string calls;
    EXPECT_TRUE(waitFor(
        [&] {
            files.call("/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock.GetCalls", {}, &calls);
            return calls.find("ShowItems") != std::string::npos;
        },
        10s));
    EXPECT_NE(calls.find("Vantor%20week%20" + dayKey(weekStart) + ".png"), std::string::npos) << calls;

    // Escape wrote nothing: the one saved card is still the dark one, and no message showed.
    EXPECT_EQ(readFile(saved), savedBytes);
    std::size_t inHome = 0;
    for (const auto& e : fs::directory_iterator(portal->home())) inHome += e.path().extension() == ".png";
    EXPECT_EQ(inHome, 1u);
    for (const auto& w : e2e::rootWindows(dpy, "_NET_CLIENT_LIST")) {
        char* n = nullptr;
        std::string title;
        if (XFetchName(dpy, w, &n) && n) title = n;
        if (n) XFree(n);
        EXPECT_TRUE(title == "Listening Log" || title == "Another Program" || title.empty() || title == "Vantor") << title;
    }
}

TEST_F(DiaryWindowApp, ACombinationAnotherProgramHoldsLeavesNoHotKeyAndNoMessage) {
    // This connection is the other program: it holds Ctrl+Alt+Super+N before the log starts.
    const ::KeyCode n = XKeysymToKeycode(dpy, XK_n);
    ASSERT_NE(n, 0);
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(dpy, n, ControlMask | Mod1Mask | Mod4Mask | lock, DefaultRootWindow(dpy), True, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    ASSERT_GT(launchAndWait(log()), 0);

    // The press reaches the program that holds it, and the log shows nothing, nor says anything.
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    XEvent ev{};
    ASSERT_TRUE(waitFor([&] { return XCheckTypedEvent(dpy, KeyPress, &ev) == True; }, 10s));
    EXPECT_FALSE(e2e::managedWindow(dpy, "Listening Log").has_value());
    const auto text = readFile(log());
    for (const char* word : {"hot key", "hotkey", "Hot key", "BadAccess"}) EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
    EXPECT_TRUE(e2e::rootWindows(dpy, "_NET_CLIENT_LIST").empty());
}
}  // namespace diarywindow_test
