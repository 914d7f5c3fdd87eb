// The built application on one Xvfb screen divided into two RandR monitors, with the island on
// every display: a click on the passive island of the second monitor moves the island there, and
// unplugging that monitor sends it back to the first; while a song plays, the passive island
// wears the live face, and the pointer resting on it moves the island there. Where the island is
// comes from the log; the faces from screenshots kept in the build folder (fleet-e2e/).
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "AppUnderXvfb.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/doubles/MprisTestPlayer.h"

namespace displayfleet_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

class FleetApp : public e2e::AppOnPrivateBus {
protected:
    // A RandR 1.5 monitor over part of the screen, set with xrandr (it lasts while this test's
    // own connection keeps the server from resetting); the one holding the screen's output
    // replaces the monitor the server makes for it.
    int setMonitor(const char* name, int x, int width, bool primary, bool withOutput) {
        const int h = DisplayHeight(dpy, DefaultScreen(dpy));
        const std::string geometry =
            std::to_string(width) + "/169x" + std::to_string(h) + "/212+" + std::to_string(x) + "+0";
        return xvfb->run({"xrandr", "--setmonitor", std::string(primary ? "*" : "") + name, geometry,
                          withOutput ? "screen" : "none"});
    }
    int deleteMonitor(const char* name) { return xvfb->run({"xrandr", "--delmonitor", name}); }
    // Left and Right halves of the screen, the island on every display.
    void splitScreen() {
        const int w = DisplayWidth(dpy, DefaultScreen(dpy));
        ASSERT_EQ(setMonitor("Left", 0, w / 2, true, true), 0);
        ASSERT_EQ(setMonitor("Right", w / 2, w - w / 2, false, false), 0);
        platform::UserDefaults::Options o;
        o.domain = "app.vantor.mac";
        o.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(o);
        defaults->set("display", platform::PlistValue(std::string("every")));
        ASSERT_TRUE(defaults->synchronize());
    }
};

TEST_F(FleetApp, AClickOnThePassiveIslandMovesTheIslandAndUnpluggingSendsItBack) {
    if (!std::filesystem::exists("/usr/bin/xrandr")) GTEST_SKIP() << "xrandr missing (x11-xserver-utils)";
    const int w = DisplayWidth(dpy, DefaultScreen(dpy));
    ASSERT_NO_FATAL_FAILURE(splitScreen());

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(awaitEvent("island.placed", 10s, 0, [](const nlohmann::json& e) { return e.value("screen", "") == "Left"; })) << readFile(log);

    // The passive island hangs at the top centre of Right; a click there moves the island.
    std::size_t mark = appEvents.count();
    ASSERT_EQ(click(w / 2 + (w - w / 2) / 2, 2), 0);
    ASSERT_TRUE(awaitEvent("island.placed", 10s, mark, [](const nlohmann::json& e) { return e.value("screen", "") == "Right"; })) << readFile(log);

    // Right unplugged: the island goes back to Left.
    mark = appEvents.count();
    ASSERT_EQ(deleteMonitor("Right"), 0);
    ASSERT_TRUE(awaitEvent("island.placed", 10s, mark, [](const nlohmann::json& e) { return e.value("screen", "") == "Left"; })) << readFile(log);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

TEST_F(FleetApp, WhileASongPlaysThePassiveIslandWearsTheLiveFaceAndRestingOnItMovesTheIsland) {
    if (!std::filesystem::exists("/usr/bin/xrandr")) GTEST_SKIP() << "xrandr missing (x11-xserver-utils)";
    const int w = DisplayWidth(dpy, DefaultScreen(dpy));
    ASSERT_NO_FATAL_FAILURE(splitScreen());
    platform::MprisTestPlayer::State state;
    state.tracks = {{"/com/spotify/track/1", "First Song", {"Band"}, "Album", 200'000'000, ""},
                    {"/com/spotify/track/2", "Second Song", {"Band"}, "Album", 200'000'000, ""}};
    state.positionMicroseconds = 10'000'000;
    auto player = startPlayer(state);
    ASSERT_TRUE(player);

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(awaitEvent("island.placed", 10s, 0, [](const nlohmann::json& e) { return e.value("screen", "") == "Left"; })) << readFile(log);

    // A coloured desktop, so what the panels cover shows in the screenshots.
    ASSERT_EQ(xvfb->run({"xsetroot", "-solid", "#3c6e91"}), 0);

    // The live face at the top centre of each half: a black body under the notch, the bars right
    // of it and the cover's placeholder left of it.
    const int midLeft = w / 4, midRight = w / 2 + (w - w / 2) / 2;
    auto live = [](const testsupport::Shot& s, int mid) {
        const int body = e2e::countPixels(s, {mid - 60, 10, 120, 20}, e2e::isBlack);  // the body hangs a few pixels below the top
        const int bars = e2e::countPixels(s, {mid + 95, 0, 45, 32}, e2e::isBright);
        // The placeholder tile is neither the body's black nor the desktop's blue.
        const int cover = e2e::countPixels(s, {mid - 140, 10, 45, 22},
                                           [](std::uint32_t c) { return !e2e::isBlack(c) && (c & 0xFFFFFF) != 0x3c6e91; });
        return body > 120 * 18 && bars > 20 && cover > 20;
    };
    // The first reading may come late: the song changes until the passive island shows it.
    std::optional<testsupport::Shot> passive;
    waitFor(
        [&] {
            passive = shotWhen([&](const testsupport::Shot& s) { return live(s, midRight); });
            if (!passive) player->update([](platform::MprisTestPlayer::State& s) { s.current = 1 - s.current; }, {"Metadata"});
            return passive.has_value();
        },
        30s);
    if (!passive)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) e2e::saveShot(*last, "fleet-e2e", "passive-missing");
    ASSERT_TRUE(passive) << "no live face on the passive island\n" << readFile(log);
    EXPECT_TRUE(e2e::saveShot(*passive, "fleet-e2e", "passive-live-right"));

    // The pointer rests on it, no click: after the hover delay the island moves there and opens,
    // and Left gets the passive copy.
    const std::size_t mark = appEvents.count();
    ASSERT_EQ(xdotool({"mousemove", std::to_string(midRight), "2"}), 0);
    ASSERT_TRUE(awaitEvent("island.placed", 10s, mark, [](const nlohmann::json& e) { return e.value("screen", "") == "Right"; })) << readFile(log);
    // Left now wears the live face as a passive island.
    auto moved = shotWhen([&](const testsupport::Shot& s) { return live(s, midLeft); });
    if (!moved)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) e2e::saveShot(*last, "fleet-e2e", "moved-missing");
    ASSERT_TRUE(moved) << "no live face on the passive island of Left";
    EXPECT_TRUE(e2e::saveShot(*moved, "fleet-e2e", "island-moved-right"));

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

}  // namespace

}  // namespace displayfleet_e2e_test
