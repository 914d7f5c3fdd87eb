// The built application, started under Xvfb with its folders in a temporary place: its status
// item is on screen and its menu opens, a second launch reaches it and exits, and SIGTERM ends
// it cleanly after its stop sequence.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

#include "AppUnderXvfb.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/doubles/MprisTestPlayer.h"

namespace vantor_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::readFile;
using e2e::viewableWindows;
using e2e::waitFor;
using e2e::WindowInfo;
using testsupport::onPath;
using testsupport::waitExit;

class VantorApp : public e2e::AppUnderXvfb {
protected:
    // A first launch: the install defaults are the application's own to write (the welcome grows
    // at the top centre, away from the status item).
    VantorApp() { firstLaunch = true; }

    // Where the status item is on screen.
    std::optional<WindowInfo> findStatusItem() {
        Display* dpy = XOpenDisplay(display().c_str());
        if (!dpy) return std::nullopt;
        std::optional<WindowInfo> item;
        waitFor([&] {
            for (const auto& w : viewableWindows(dpy))
                if (w.name == "Vantor" && w.width <= 32 && w.height <= 32 && w.y < 32) item = w;
            return item.has_value();
        }, 10s);
        XCloseDisplay(dpy);
        return item;
    }
};

TEST_F(VantorApp, StartsShowsItsMenuAnswersASecondLaunchAndStopsOnSIGTERM) {
    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);

    Display* dpy = XOpenDisplay(display().c_str());
    ASSERT_TRUE(dpy);
    // The status item: a small window named Vantor at the top right of the screen.
    std::optional<WindowInfo> item;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& w : viewableWindows(dpy))
            if (w.name == "Vantor" && w.width <= 32 && w.height <= 32 && w.y < 32 && w.x > 1280 - 200) item = w;
        return item.has_value();
    }, 10s)) << "no status item on screen";
    const auto before = viewableWindows(dpy).size();

    // A click on it opens the menu (rebuilt as it opens).
    ASSERT_EQ(click(item->x + item->width / 2, item->y + item->height / 2), 0);
    EXPECT_TRUE(awaitEvent("menu.rebuilt", 10s)) << readFile(log);
    EXPECT_TRUE(waitFor([&] { return viewableWindows(dpy).size() > before; }, 10s)) << "no menu window appeared";
    XCloseDisplay(dpy);

    // A second launch reaches the first and exits.
    const auto secondLog = dir.path() / "second.log";
    const std::size_t reopening = appEvents.count();
    const pid_t second = launch(secondLog);
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitExit(second, 20s), 0) << readFile(secondLog);
    forget(second);
    EXPECT_NE(readFile(secondLog).find("already running"), std::string::npos) << readFile(secondLog);
    // The first instance reopens: it presents its settings.
    EXPECT_TRUE(awaitEvent("step", 10s, reopening, [](const nlohmann::json& e) { return e.value("step", "") == "settings: presented"; }))
        << readFile(log);

    // SIGTERM: the stop sequence runs, the defaults are flushed, the process ends by itself.
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
    const auto text = readFile(log);
    EXPECT_NE(text.find("termination signal 15"), std::string::npos) << text;
    const auto stopped = text.find("stop: now playing stopped");
    const auto finished = text.find("stop sequence finished");
    EXPECT_NE(stopped, std::string::npos) << text;
    EXPECT_NE(finished, std::string::npos) << text;
    EXPECT_LT(stopped, finished);
    // Install defaults were written into the temporary config folder, privately.
    const auto domain = dir.path() / "config" / "vantor" / "app.vantor.mac.json";
    ASSERT_TRUE(fs::exists(domain));
    EXPECT_NE(readFile(domain).find("defaults.generation"), std::string::npos);
    EXPECT_EQ(fs::status(domain).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The instance socket went with the instance.
    EXPECT_FALSE(fs::exists(dir.path() / "run" / "vantor" / "app.vantor.mac.sock"));
}

// The X server goes away under the running application: it ends with a failure status rather
// than run on unseen. A new server on the same display (or a free one), and a launch there starts
// afresh (it does not hand off to a blind instance) and puts its item on screen.
TEST_F(VantorApp, EndsWithItsDisplayAndTheNextLaunchOnANewServerStartsAfresh) {
    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(findStatusItem()) << "no status item on screen";
    const std::string number = display();
    xvfb.reset();  // the server ends, and with it the connection
    const int status = waitExit(app, 30s);
    if (status >= 0) forget(app);
    EXPECT_EQ(status, 1) << readFile(log);
    EXPECT_NE(readFile(log).find("the display is gone: ending"), std::string::npos) << readFile(log);
    EXPECT_NE(readFile(log).find("stop sequence finished"), std::string::npos) << readFile(log);

    // A new server on that display, unless a test running beside this one took the number
    // meanwhile: then on one of its own (the instance guard is per user, not per display).
    xvfb = std::make_unique<testsupport::Xvfb>(std::vector<std::string>{number});
    if (!xvfb->ok()) xvfb = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(xvfb->ok());
    const auto nextLog = dir.path() / "next.log";
    const pid_t next = launchAndWait(nextLog);
    ASSERT_GT(next, 0);
    EXPECT_EQ(readFile(nextLog).find("already running"), std::string::npos) << readFile(nextLog);
    EXPECT_TRUE(findStatusItem()) << "no status item on the new server\n" << readFile(nextLog);
    ASSERT_EQ(::kill(next, SIGTERM), 0);
    EXPECT_EQ(waitExit(next, 20s), 0) << readFile(nextLog);
    forget(next);
}

// The watchers' child processes (gsettings monitors) end with the application however it ends:
// killed, it left them running for the rest of the session.
TEST_F(VantorApp, ItsWatcherProcessesEndWithItWhenItIsKilled) {
    if (!onPath("gsettings")) GTEST_SKIP() << "needs gsettings";
    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    // Its children, by their parent in /proc/<pid>/stat ("pid (name) state ppid ...").
    auto children = [](pid_t parent) {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string stat = readFile(entry.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || stat.compare(stat.find('(') + 1, 9, "gsettings") != 0) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent) found.push_back(pid_t(std::stoi(entry.path().filename().string())));
        }
        return found;
    };
    std::vector<pid_t> monitors;
    ASSERT_TRUE(waitFor([&] { return !(monitors = children(app)).empty(); }, 10s)) << "no gsettings monitor was started";
    ASSERT_EQ(::kill(app, SIGKILL), 0);
    EXPECT_GE(waitExit(app, 20s), 0);
    forget(app);
    auto gone = [](pid_t pid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
    };
    for (pid_t pid : monitors) {
        const bool ended = waitFor([&] { return gone(pid); }, 10s);
        EXPECT_TRUE(ended) << "gsettings " << pid << " outlived the application";
        if (!ended) ::kill(pid, SIGKILL);
    }
}

// A song playing in a player on the session bus (a private bus and a test player) reaches the
// status menu of the running application.
TEST_F(VantorApp, APlayingSongShowsInTheStatusMenu) {
    if (!onPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is needed";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    busAddress = bus.address();
    platform::MprisTestPlayer::State state;
    state.tracks[0].title = "Night Song";
    state.tracks[0].artists = {"Band"};
    state.positionMicroseconds = 30'000'000;
    platform::MprisTestPlayer::Options options;
    options.busAddress = bus.address();
    auto player = platform::MprisTestPlayer::start(state, options);
    ASSERT_TRUE(player);

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    auto item = findStatusItem();
    ASSERT_TRUE(item) << "no status item on screen";

    // The first reading may take a moment: open the menu until it names the song.
    const std::string title = "Playing: Night Song — Band";
    EXPECT_TRUE(waitFor([&] {
        const auto before = appEvents.count();
        click(item->x + item->width / 2, item->y + item->height / 2);
        // The menu is built as it opens, and its event names its rows.
        const auto built = appEvents.waitFor("menu.rebuilt", 10s, before);
        const bool shown = built && e2e::firstTitle(*built) == title;
        if (!shown) xdotool({"key", "Escape"});
        return shown;
    }, 40s)) << readFile(log);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
    EXPECT_NE(readFile(log).find("stop sequence finished"), std::string::npos);
}

}  // namespace

}  // namespace vantor_test
