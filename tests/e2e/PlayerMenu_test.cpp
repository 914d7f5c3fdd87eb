// The built application under Xvfb with a private session bus and a player on it (our test
// player as Spotify, or a real mpv with its MPRIS plugin as the local player): the playing song
// shows in the status menu, and choosing Pause there reaches the player, after which the menu
// shows the song paused.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "platform/mpris/Bus.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/doubles/MprisTestPlayer.h"

namespace playermenu_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using e2e::windowNamed;
using e2e::WindowInfo;
using testsupport::waitExit;


using e2e::playbackStatus;



class PlayerMenu : public e2e::AppOnPrivateBus {
protected:
    // Opens the status menu until it is built with `title` first; the menu stays open.
    bool openMenuShowing(const WindowInfo& item, const std::string& title) {
        return waitFor(
            [&] {
                const auto before = appEvents.count();
                click(item.x + item.width / 2, item.y + item.height / 2);
                // The menu is built as it opens, and its event names its rows.
                const auto built = appEvents.waitFor("menu.rebuilt", 10s, before);
                const bool shown = built && e2e::firstTitle(*built) == title &&
                                   waitFor([&] { return windowNamed(dpy, "Menu").has_value(); }, 10s);
                if (!shown) xdotool({"key", "Escape"});
                return shown;
            },
            40s);
    }

    // mpv with its MPRIS plugin playing a made song tagged Night Song by Band, with `options`
    // (how it repeats); no user configuration, no sound, no window. Its pid once it plays on the
    // bus, else -1 (with a failure).
    pid_t playNightSong(const std::vector<std::string>& options) {
        const auto song = dir.path() / "night.flac";
        EXPECT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--comment", "TITLE=Night Song",
                                         "--add-comment", "ARTIST=Band", song.string(), "synth", "10", "sine", "440"},
                                        environment()),
                  0);
        std::vector<std::string> argv{"mpv", "--no-config", "--script=" + std::string(e2e::mpvMprisPlugin), "--ao=null",
                                      "--vo=null", "--no-video", "--no-terminal"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(song.string());
        const pid_t mpv = testsupport::spawnChild(argv, environment(), {(dir.path() / "mpv.log").string(), false, true});
        if (mpv <= 0) {
            ADD_FAILURE() << "mpv did not start";
            return -1;
        }
        if (!waitFor([&] { return playbackStatus(bus.address(), kMpv) == "Playing"; }, 15s)) {
            ADD_FAILURE() << readFile(dir.path() / "mpv.log");
            testsupport::endChild(mpv);
            return -1;
        }
        return mpv;
    }
    static constexpr const char* kMpv = "org.mpris.MediaPlayer2.mpv";

    // Opens the menu showing `title`, chooses its first item (Pause) with the pointer, and
    // checks that the menu then shows `paused`.
    void pauseFromTheMenu(const std::string& title, const std::string& paused, const std::function<bool()>& reached) {
        const auto log = dir.path() / "vantor.log";
        std::optional<WindowInfo> item;
        ASSERT_TRUE(waitFor([&] { return (item = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));
        ASSERT_TRUE(openMenuShowing(*item, title)) << readFile(log);
        const auto menu = windowNamed(dpy, "Menu");
        ASSERT_TRUE(menu);
        const auto rows = e2e::drawnMenuRows(dpy, *menu, 5s);
        ASSERT_FALSE(rows.empty()) << "no item drawn in the menu";
        click(std::max(menu->x, 0) + 40, rows.front());  // the first enabled item: Pause
        ASSERT_TRUE(waitFor(reached, 10s)) << readFile(log);
        // The application reads the player again and its menu shows the song paused.
        EXPECT_TRUE(openMenuShowing(*item, paused)) << readFile(log);
        xdotool({"key", "Escape"});
    }
};

using e2e::KillAtEnd;

TEST_F(PlayerMenu, PauseChosenInTheStatusMenuReachesThePlayer) {
    platform::MprisTestPlayer::State state;
    state.tracks[0].title = "Night Song";
    state.tracks[0].artists = {"Band"};
    state.positionMicroseconds = 30'000'000;
    auto player = startPlayer(state);
    ASSERT_TRUE(player);

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    pauseFromTheMenu("Playing: Night Song — Band", "Paused: Night Song — Band", [&] { return player->waitForCalls(1, 0.05); });
    if (HasFatalFailure()) return;
    EXPECT_EQ(player->calls().front(), "PlayPause");
    EXPECT_EQ(player->state().playbackStatus, "Paused");

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

// The island entries of the status menu, chosen with the pointer: "Open Island On" shows the pages,
// and the first (the player's page) opens the island there, showing that nothing plays; "Open Big
// Island" opens the big one. Screenshots in player-menu-e2e/.
TEST_F(PlayerMenu, TheIslandOpensFromTheStatusMenu) {
    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    std::optional<WindowInfo> item;
    ASSERT_TRUE(waitFor([&] { return (item = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));
    const int mid = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
    auto textOnTheIsland = [&](const testsupport::Shot& s) {
        return e2e::countPixels(s, {mid - 200, 40, 400, 220}, e2e::isBright) > 40;
    };
    // The big island's switcher carries the pages' titles ("Now Playing" in white left of the notch).
    auto pageTitles = [&](const testsupport::Shot& s) {
        return e2e::countPixels(s, {mid - 370, 15, 120, 25}, e2e::isBright) > 20;
    };

    // Enabled rows: "Open Big Island", "Open Island On", "Show Lyrics Stage", "Settings…", "About
    // Vantor", "Check for Updates…", "Quit Vantor".
    ASSERT_TRUE(openMenuShowing(*item, "Nothing playing")) << readFile(log);
    auto menu = windowNamed(dpy, "Menu");
    ASSERT_TRUE(menu);
    auto rows = e2e::drawnMenuRows(dpy, *menu, 5s, 7);
    if (rows.size() != 7u)
        if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
            e2e::saveShot(*shot, "player-menu-e2e", "menu-rows-unexpected");
    ASSERT_EQ(rows.size(), 7u) << "the menu's enabled rows at " << ::testing::PrintToString(rows);
    std::size_t mark = readFile(log).size(), seen = appEvents.count();
    click(std::max(menu->x, 0) + 40, rows[1]);
    // The submenu takes the menu's place: the island's pages, the player's page first.
    std::optional<WindowInfo> pages;
    ASSERT_TRUE(waitFor([&] {
        pages = windowNamed(dpy, "Menu");
        return pages && pages->id != menu->id;
    }, 10s));
    const auto pageRows = e2e::drawnMenuRows(dpy, *pages, 5s);
    if (pageRows.empty())
        if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
            e2e::saveShot(*shot, "player-menu-e2e", "page-menu-rows-missing");
    ASSERT_FALSE(pageRows.empty()) << "the pages' menu at " << pages->x << "," << pages->y << " " << pages->width << "x" << pages->height;
    click(std::max(pages->x, 0) + 40, pageRows.front());
    ASSERT_TRUE(awaitEvent("island.opened", 10s, seen, [](const nlohmann::json& e) { return e.value("page", "") == "nowPlaying"; }))
        << readFile(log);
    auto open = shotWhen(textOnTheIsland);
    if (!open)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
            e2e::saveShot(*last, "player-menu-e2e", "open-island-missing");
    ASSERT_TRUE(open) << "no text on the open island\n" << readFile(log).substr(mark);
    EXPECT_FALSE(pageTitles(*open)) << "the small island shows no page titles";
    EXPECT_TRUE(e2e::saveShot(*open, "player-menu-e2e", "open-island-from-menu"));

    // Away and back: the big island from its own entry.
    xdotool({"mousemove", "40", "400"});
    ASSERT_TRUE(awaitEvent("island.closed", 10s, seen)) << readFile(log);
    mark = readFile(log).size();
    seen = appEvents.count();
    ASSERT_TRUE(openMenuShowing(*item, "Nothing playing")) << readFile(log);
    menu = windowNamed(dpy, "Menu");
    ASSERT_TRUE(menu);
    rows = e2e::drawnMenuRows(dpy, *menu, 5s, 7);
    ASSERT_EQ(rows.size(), 7u);
    click(std::max(menu->x, 0) + 40, rows[0]);
    ASSERT_TRUE(awaitEvent("island.opened", 10s, seen)) << readFile(log);
    auto big = shotWhen([&](const testsupport::Shot& s) { return textOnTheIsland(s) && pageTitles(s); });
    if (!big)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
            e2e::saveShot(*last, "player-menu-e2e", "big-island-missing");
    ASSERT_TRUE(big) << "no text on the big island\n" << readFile(log).substr(mark);
    EXPECT_TRUE(e2e::saveShot(*big, "player-menu-e2e", "big-island-from-menu"));

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

// A real player nobody here wrote: mpv with its MPRIS plugin, playing a generated file with title
// and artist tags, sound off. It is the local player, so the application reads it as Music.
TEST_F(PlayerMenu, PauseReachesARealLocalPlayer) {
    if (!testsupport::onPath("mpv") || !testsupport::onPath("sox") || !std::filesystem::exists(e2e::mpvMprisPlugin))
        GTEST_SKIP() << "mpv, mpv-mpris and sox are needed";
    const std::string name = kMpv;
    // The song repeats, so it plays for the whole test.
    const pid_t mpv = playNightSong({"--loop-file=inf"});
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    pauseFromTheMenu("Playing: Night Song — Band", "Paused: Night Song — Band",
                     [&] { return playbackStatus(bus.address(), name) == "Paused"; });
    if (HasFatalFailure()) return;
    EXPECT_EQ(playbackStatus(bus.address(), name), "Paused");

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

// mpv loops its playlist before the application starts, and nobody opens the island: the status
// menu reads the player as it opens and shows "Repeat" on "All". mpv's shuffle is not checked:
// the MPRIS plugin on this system (mpv-mpris 0.7.1) answers Shuffle by reading "playlist-shuffle",
// which is a command of mpv's and no property, into a value it never set, so the answer is true or
// false from one read to the next, with --shuffle or without, and no change is ever announced.
// The next case checks the shuffle with a player that answers it. Screenshot in player-menu-e2e/.
TEST_F(PlayerMenu, TheMenuShowsARealPlayersRepeat) {
    if (!testsupport::onPath("mpv") || !testsupport::onPath("sox") || !std::filesystem::exists(e2e::mpvMprisPlugin))
        GTEST_SKIP() << "mpv, mpv-mpris and sox are needed";
    const pid_t mpv = playNightSong({"--shuffle", "--loop-playlist=inf"});
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    std::optional<WindowInfo> item;
    ASSERT_TRUE(waitFor([&] { return (item = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));
    // The menu is built as it opens and again when the player's answer comes.
    const auto before = appEvents.count();
    click(item->x + item->width / 2, item->y + item->height / 2);
    ASSERT_TRUE(awaitEvent("menu.rebuilt", 30s, before, [](const nlohmann::json& e) {
        return !e["titles"].empty() && e["titles"][0].get<std::string>().ends_with("Band") && e.value("repeat", "") == "all";
    })) << readFile(log);
    ASSERT_TRUE(waitFor([&] { return windowNamed(dpy, "Menu").has_value(); }, 10s));
    EXPECT_EQ(readFile(log).find("opened on"), std::string::npos) << "the island stayed closed";
    const auto menu = windowNamed(dpy, "Menu");
    ASSERT_TRUE(menu);
    // Transport, then "Shuffle" and "Repeat", the island entries and the rest.
    const auto rows = e2e::drawnMenuRows(dpy, *menu, 5s, 10);
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "player-menu-e2e", "shuffle-and-repeat"));
    EXPECT_GE(rows.size(), 10u);
    xdotool({"key", "Escape"});

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

// A local player that shuffles and repeats its playlist, the island closed: each opening of the
// status menu reads the player afresh, so after the player turns shuffle off and repeats the one
// song (announcing it), the next opening shows that.
TEST_F(PlayerMenu, EachOpeningShowsTheLocalPlayersShuffleAndRepeatAsTheyAre) {
    platform::MprisTestPlayer::State state;
    state.tracks[0].path = "/org/mpris/MediaPlayer2/Track/1";
    state.tracks[0].title = "Night Song";
    state.tracks[0].artists = {"Band"};
    state.shuffle = true;
    state.loopStatus = "Playlist";
    platform::MprisTestPlayer::Options options;
    options.busName = "org.mpris.MediaPlayer2.localtest";
    options.busAddress = bus.address();
    auto player = platform::MprisTestPlayer::start(state, options);
    ASSERT_TRUE(player);

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    std::optional<WindowInfo> item;
    ASSERT_TRUE(waitFor([&] { return (item = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));
    // Opens the menu and waits for it built with the song and the player's `shuffle` and `repeat`.
    auto openShowing = [&](bool shuffle, const std::string& repeat) {
        const auto before = appEvents.count();
        click(item->x + item->width / 2, item->y + item->height / 2);
        return awaitEvent("menu.rebuilt", 30s, before, [&](const nlohmann::json& e) {
                   return !e["titles"].empty() && e["titles"][0].get<std::string>() == "Playing: Night Song — Band" &&
                          e.contains("shuffle") && e["shuffle"].get<bool>() == shuffle && e.value("repeat", "") == repeat;
               }) &&
               waitFor([&] { return windowNamed(dpy, "Menu").has_value(); }, 10s);
    };
    ASSERT_TRUE(openShowing(true, "all")) << readFile(log);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return !windowNamed(dpy, "Menu").has_value(); }, 10s));

    player->update(
        [](platform::MprisTestPlayer::State& s) {
            s.shuffle = false;
            s.loopStatus = "Track";
        },
        {"Shuffle", "LoopStatus"});
    ASSERT_TRUE(openShowing(false, "one")) << readFile(log);
    EXPECT_EQ(readFile(log).find("opened on"), std::string::npos) << "the island stayed closed";
    xdotool({"key", "Escape"});

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

}  // namespace

}  // namespace playermenu_test
