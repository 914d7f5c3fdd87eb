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
#include <optional>
#include <string>
#include <thread>

#include "AppUnderXvfb.h"
#include "platform/mpris/MprisTestPlayer.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"

namespace island_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

class IslandApp : public e2e::AppOnPrivateBus {
protected:
    // Whether the log has `text` after byte `from`.
    bool logged(const std::string& text, std::size_t from = 0) const {
        return readFile(dir.path() / "vantor.log").find(text, from) != std::string::npos;
    }
    std::size_t logSize() const { return readFile(dir.path() / "vantor.log").size(); }
    // The rectangles of a window's input shape (none: click-through everywhere).
    int inputRectangles(::Window w) const {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        return count;
    }
};

TEST_F(IslandApp, APeekThenLiveAndTheHoverOpensAndClosesTheIsland) {
    platform::MprisTestPlayer::State state;
    state.tracks = {{"/com/spotify/track/1", "First Song", {"Band"}, "Album", 200'000'000, ""},
                    {"/com/spotify/track/2", "Second Song", {"Band"}, "Album", 200'000'000, ""}};
    state.positionMicroseconds = 10'000'000;
    auto player = startPlayer(state);
    ASSERT_TRUE(player);

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);

    // The panel: one canvas at the top centre, click-through while the pointer is elsewhere.
    int x = 0, y = 0, w = 0, h = 0;
    const std::string text = readFile(log);
    const auto at = text.find("placed at ");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "placed at %d %d %d %d", &x, &y, &w, &h), 4);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    EXPECT_EQ(x + w / 2, screenW / 2);
    EXPECT_EQ(y + h, screenH);
    std::optional<e2e::WindowInfo> panel;
    for (const auto& win : e2e::viewableWindows(dpy))
        if (win.x == x && win.y == 0 && win.width == w && win.height == h) panel = win;
    ASSERT_TRUE(panel) << "no panel at the top centre";
    EXPECT_EQ(inputRectangles(panel->id), 0);

    // A new song while the island is closed: a peek, then the live island once it ends. The first
    // reading may come late, so the song changes until the peek shows.
    std::size_t mark = logSize();
    ASSERT_TRUE(waitFor(
        [&] {
            player->update([](platform::MprisTestPlayer::State& s) { s.current = 1 - s.current; }, {"Metadata"});
            std::this_thread::sleep_for(500ms);
            return logged("peek track, mode peek", mark);
        },
        20s))
        << readFile(log);
    mark = logSize();
    ASSERT_TRUE(waitFor([&] { return logged("no peek, mode live", mark); }, 10s)) << readFile(log);

    // The pointer rests at the top centre: the island opens and takes the mouse.
    mark = logSize();
    xdotool({"mousemove", std::to_string(screenW / 2), "2"});
    ASSERT_TRUE(waitFor([&] { return logged("opened on nowPlaying, hot rectangle", mark); }, 10s)) << readFile(log);
    EXPECT_TRUE(waitFor([&] { return inputRectangles(panel->id) > 0; }, 5s));

    // Away from it: closed, click-through again, the panel still one canvas.
    mark = logSize();
    xdotool({"mousemove", "40", std::to_string(screenH / 2)});
    ASSERT_TRUE(waitFor([&] { return logged("closed, hot rectangle", mark); }, 10s)) << readFile(log);
    EXPECT_TRUE(waitFor([&] { return inputRectangles(panel->id) == 0; }, 5s));
    bool same = false;
    for (const auto& win : e2e::viewableWindows(dpy)) same |= win.id == panel->id && win.width == w && win.height == h;
    EXPECT_TRUE(same);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

}  // namespace

}  // namespace island_test
