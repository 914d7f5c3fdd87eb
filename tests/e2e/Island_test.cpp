// The island of the built application under Xvfb, with our test player on a private session
// bus: a new song shows a peek that gives way to the live island, the pointer resting at the top
// centre opens the island after the hover delay, and moving away closes it. The mode and hot
// rectangle come from the application's log, the panel's input shape from the X server.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "AppUnderXvfb.h"
#include "platform/graphics/Image.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/PulseAudioServer.h"
#include "support/Screenshot.h"
#include "support/PrivateSessionBus.h"
#include "support/doubles/MprisTestPlayer.h"

namespace island_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

class IslandApp : public e2e::AppOnPrivateBus {
protected:
    struct Placement {
        int x, y, w, h;
    };
    // Where the application says it placed the panel (X11 coordinates of its frame).
    std::optional<Placement> placement() const {
        const std::string text = readFile(dir.path() / "vantor.log");
        const auto at = text.find("placed at ");
        Placement p{};
        if (at == std::string::npos || std::sscanf(text.c_str() + at, "placed at %d %d %d %d", &p.x, &p.y, &p.w, &p.h) != 4)
            return std::nullopt;
        return p;
    }
    // The rectangles of a window's input shape (none: click-through everywhere).
    int inputRectangles(::Window w) const {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        return count;
    }
    // Our test player with two songs, 10 s into the first.
    std::unique_ptr<platform::MprisTestPlayer> startSongs() {
        platform::MprisTestPlayer::State state;
        state.tracks = {{"/com/spotify/track/1", "First Song", {"Band"}, "Album", 200'000'000, ""},
                        {"/com/spotify/track/2", "Second Song", {"Band"}, "Album", 200'000'000, ""}};
        state.positionMicroseconds = 10'000'000;
        return startPlayer(state);
    }
    // A new song while the island is closed: a peek, then the live island once it ends. The first
    // reading may come late, so the song changes until the peek shows.
    void waitForPeekThenLive(platform::MprisTestPlayer& player) {
        const auto peek = [](std::string kind, std::string mode) {
            return [=](const nlohmann::json& e) { return e.value("peek", "") == kind && e.value("mode", "") == mode; };
        };
        std::size_t mark = appEvents.count();
        ASSERT_TRUE(waitFor(
            [&] {
                player.update([](platform::MprisTestPlayer::State& s) { s.current = 1 - s.current; }, {"Metadata"});
                return awaitEvent("island.peek", 2s, mark, peek("track", "peek"));
            },
            20s))
            << appEvents.dump();
        mark = appEvents.count();
        ASSERT_TRUE(awaitEvent("island.peek", 10s, mark, peek("", "live"))) << appEvents.dump();
    }
};

TEST_F(IslandApp, APeekThenLiveAndTheHoverOpensAndClosesTheIsland) {
    auto player = startSongs();
    ASSERT_TRUE(player);

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);

    // The panel: one canvas at the top centre, click-through while the pointer is elsewhere.
    const auto placed = placement();
    ASSERT_TRUE(placed) << readFile(log);
    const auto [x, y, w, h] = *placed;
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    EXPECT_EQ(x + w / 2, screenW / 2);
    EXPECT_EQ(y + h, screenH);
    std::optional<e2e::WindowInfo> panel;
    for (const auto& win : e2e::viewableWindows(dpy))
        if (win.x == x && win.y == 0 && win.width == w && win.height == h) panel = win;
    ASSERT_TRUE(panel) << "no panel at the top centre";
    EXPECT_EQ(inputRectangles(panel->id), 0);

    ASSERT_NO_FATAL_FAILURE(waitForPeekThenLive(*player));

    // The pointer rests at the top centre: the island opens and takes the mouse.
    std::size_t mark = appEvents.count();
    xdotool({"mousemove", std::to_string(screenW / 2), "2"});
    ASSERT_TRUE(awaitEvent("island.opened", 10s, mark, [](const nlohmann::json& e) { return e.value("page", "") == "nowPlaying"; })) << readFile(log);
    EXPECT_TRUE(waitFor([&] { return inputRectangles(panel->id) > 0; }, 5s));

    // Away from it: closed, click-through again, the panel still one canvas.
    mark = appEvents.count();
    xdotool({"mousemove", "40", std::to_string(screenH / 2)});
    ASSERT_TRUE(awaitEvent("island.closed", 10s, mark)) << readFile(log);
    EXPECT_TRUE(waitFor([&] { return inputRectangles(panel->id) == 0; }, 5s));
    bool same = false;
    for (const auto& win : e2e::viewableWindows(dpy)) same |= win.id == panel->id && win.width == w && win.height == h;
    EXPECT_TRUE(same);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

// The drawn island under Xvfb, once with a compositor and once without: the idle panel before any
// player starts, the live island while a song plays, then the volume HUD after the private sound
// server's volume changes. Each screenshot is kept in the build folder (island-e2e/) and probed:
// the desktop through the whole idle panel, the island's black body at the top centre, the music
// bars right of the notch, then the HUD's lit steps.
class IslandShots : public IslandApp {
protected:
    using Region = e2e::Region;
    static int count(const testsupport::Shot& shot, Region r, const std::function<bool(std::uint32_t)>& match) {
        return e2e::countPixels(shot, r, match);
    }
    static bool black(std::uint32_t c) { return e2e::isBlack(c); }
    static bool bright(std::uint32_t c) { return e2e::isBright(c); }
    void savePNG(const testsupport::Shot& shot, const std::string& name) {
        ASSERT_TRUE(e2e::saveShot(shot, "island-e2e", name));
    }

    void run(bool composited) {
        const std::string tag = composited ? "composited" : "plain";
        testsupport::PulseAudioServer pulse(std::vector<testsupport::PulseAudioServer::Sink>{{"speakers", "Speakers", {}}});
        if (!pulse.ok()) GTEST_SKIP() << "pulseaudio did not start";
        pulseServer = pulse.server();
        std::unique_ptr<testsupport::Compositor> compositor;
        if (composited) {
            compositor = std::make_unique<testsupport::Compositor>(*xvfb);
            if (!compositor->ok()) GTEST_SKIP() << "xcompmgr did not start";
        }
        // A coloured desktop, so that a black panel cannot pass for it without a compositor.
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0x3366aa);
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XSync(dpy, False);
        const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
        xdotool({"mousemove", "40", std::to_string(DisplayHeight(dpy, DefaultScreen(dpy)) / 2)});
        const auto log = dir.path() / "vantor.log";
        const pid_t app = launchAndWait(log);
        ASSERT_GT(app, 0);

        // Nothing playing and the pointer away: nothing of the island shows, and its whole panel
        // shows the desktop (shaped to nothing without a compositor, clear under one).
        {
            const auto placed = placement();
            ASSERT_TRUE(placed) << readFile(log);
            const Region panel{placed->x, 0, placed->w, placed->h};
            std::uint32_t desktop = 0;
            auto idle = settledShotWhen(panel, [&](const testsupport::Shot& s) {
                desktop = s.at(20, 100);
                return count(s, panel, [&](std::uint32_t c) { return c != desktop; }) == 0;
            });
            if (!idle)
                if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) savePNG(*last, "idle-missing-" + tag);
            ASSERT_TRUE(idle) << "the idle panel hides the desktop";
            savePNG(*idle, "idle-" + tag);
            EXPECT_NE(desktop & 0xF0F0F0, 0u) << "the desktop is black: the check sees nothing";
        }

        // A player starts: the first song shows as a peek, then the live island.
        auto player = startSongs();
        ASSERT_TRUE(player);
        ASSERT_NO_FATAL_FAILURE(waitForPeekThenLive(*player));

        // The live island: a black band at the top centre, the bars bright right of the notch.
        // (The desktop is blue, or grey under xcompmgr, so the body is seen drawn.)
        const int mid = screenW / 2;
        const Region body{mid - 60, 10, 120, 20}, rightWing{mid + 95, 0, 45, 32}, leftWing{mid - 140, 0, 45, 32};
        auto live = shotWhen([&](const testsupport::Shot& s) {
            return count(s, body, black) > 120 * 18 && count(s, rightWing, bright) > 20;
        });
        if (!live)
            if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) savePNG(*last, "live-missing-" + tag);
        ASSERT_TRUE(live) << "no live island on screen";
        savePNG(*live, "live-" + tag);
        EXPECT_GT(count(*live, leftWing, [](std::uint32_t c) { return !black(c); }), 20);  // the cover's placeholder
        // The panel's clear canvas shows the desktop behind it: shaped away without a compositor,
        // see-through under one.
        const auto placed = placement();
        ASSERT_TRUE(placed) << readFile(log);
        const auto [px, py, pw, ph] = *placed;
        ASSERT_GT(pw, 200);
        ASSERT_GT(ph, 100);
        const std::uint32_t desktop = live->at(20, 100);
        ASSERT_LT(20, px) << "the desktop sample lies in the panel";
        const struct {
            const char* where;
            Region region;
        } clearParts[] = {
            {"below the island's shadow", {mid - 60, 150, 120, 20}},
            {"the panel's lower left corner", {px + 4, ph - 24, 20, 20}},
            {"the panel's lower right corner", {px + pw - 24, ph - 24, 20, 20}},
            {"the panel's left edge", {px + 4, 30, 20, 20}},
        };
        for (const auto& part : clearParts)
            EXPECT_EQ(count(*live, part.region, [&](std::uint32_t c) { return c != desktop; }), 0)
                << part.where << ": the desktop is #" << std::hex << desktop << ", the screen #"
                << live->at(part.region.x + 10, part.region.y + 10);

        // The volume changes on the sound server: the HUD's lit steps right of the notch.
        const std::size_t mark = appEvents.count();
        ASSERT_EQ(pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", "50%"}), 0);
        ASSERT_TRUE(awaitEvent("island.hud", 10s, mark, [](const nlohmann::json& e) {
            return e.value("kind", "") == "volume" && e.value("percent", -1) == 50;
        })) << appEvents.dump();
        // The HUD stays 1.5 s after each change; the level moves between 49 and 50 % (8 steps lit
        // either way) so it stays up while screenshots are taken.
        int changes = 0;
        auto hud = shotWhen([&](const testsupport::Shot& s) {
            const bool shown = count(s, Region{mid + 95, 12, 70, 14}, bright) > 10;
            if (!shown) {
                const std::size_t before = appEvents.count();
                pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", changes++ % 2 ? "50%" : "49%"});
                awaitEvent("island.hud", 2s, before);
            }
            return shown;
        });
        if (!hud)
            if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) savePNG(*last, "hud-missing-" + tag);
        ASSERT_TRUE(hud) << "no volume HUD on screen\n" << readFile(log);
        savePNG(*hud, "hud-volume-" + tag);
        // Half the steps are lit: bright on the left half of the level, dim on the right.
        const int levelLeft = mid + 95 + 11;
        EXPECT_GT(count(*hud, Region{levelLeft, 12, 26, 14}, bright), 10);
        EXPECT_EQ(count(*hud, Region{levelLeft + 30, 12, 26, 14}, bright), 0);

        ASSERT_EQ(::kill(app, SIGTERM), 0);
        EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log);
        forget(app);
    }
};

TEST_F(IslandShots, TheLiveIslandAndTheVolumeHUDWithoutACompositor) { run(false); }
TEST_F(IslandShots, TheLiveIslandAndTheVolumeHUDUnderACompositor) { run(true); }

}  // namespace

}  // namespace island_test
