// The built application on one Xvfb screen divided into two RandR monitors, with the island on
// every display: a click on the passive island of the second monitor moves the island there, and
// unplugging that monitor sends it back to the first. Where the island is comes from the log.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "AppUnderXvfb.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"

namespace displayfleet_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

class FleetApp : public e2e::AppOnPrivateBus {
protected:
    bool logged(const std::string& text, std::size_t from) const {
        return readFile(dir.path() / "vantor.log").find(text, from) != std::string::npos;
    }
    std::size_t logSize() const { return readFile(dir.path() / "vantor.log").size(); }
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
};

TEST_F(FleetApp, AClickOnThePassiveIslandMovesTheIslandAndUnpluggingSendsItBack) {
    if (!std::filesystem::exists("/usr/bin/xrandr")) GTEST_SKIP() << "xrandr missing (x11-xserver-utils)";
    const int w = DisplayWidth(dpy, DefaultScreen(dpy));
    ASSERT_EQ(setMonitor("Left", 0, w / 2, true, true), 0);
    ASSERT_EQ(setMonitor("Right", w / 2, w - w / 2, false, false), 0);
    {
        platform::UserDefaults::Options o;
        o.domain = "app.vantor.mac";
        o.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(o);
        defaults->set("display", platform::PlistValue(std::string("every")));
        ASSERT_TRUE(defaults->synchronize());
    }

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(waitFor([&] { return logged(" on Left", 0); }, 10s)) << readFile(log);

    // The passive island hangs at the top centre of Right; a click there moves the island.
    std::size_t mark = logSize();
    ASSERT_EQ(click(w / 2 + (w - w / 2) / 2, 2), 0);
    ASSERT_TRUE(waitFor([&] { return logged(" on Right", mark); }, 10s)) << readFile(log);

    // Right unplugged: the island goes back to Left.
    mark = logSize();
    ASSERT_EQ(deleteMonitor("Right"), 0);
    ASSERT_TRUE(waitFor([&] { return logged(" on Left", mark); }, 10s)) << readFile(log);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

}  // namespace

}  // namespace displayfleet_e2e_test
