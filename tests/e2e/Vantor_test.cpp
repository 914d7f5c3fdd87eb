// The built application, started under Xvfb with its folders in a temporary place: its status
// item is on screen and its menu opens, a second launch reaches it and exits, and SIGTERM ends
// it cleanly after its stop sequence.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mpris/MprisTestPlayer.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kApp = fs::path(VANTOR_BUNDLE_DIR) / "Contents" / "MacOS" / "Vantor";

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool which(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status, or -1 when it did not end in time.
int waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct WindowInfo {
    ::Window id;
    int x, y, width, height;
    std::string name;
};

// The mapped top-level windows of the display, bottom to top.
std::vector<WindowInfo> viewableWindows(Display* dpy) {
    std::vector<WindowInfo> out;
    ::Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        std::string n;
        if (XFetchName(dpy, children[i], &name) && name) {
            n = name;
            XFree(name);
        }
        out.push_back({children[i], a.x, a.y, a.width, a.height, n});
    }
    if (children) XFree(children);
    return out;
}

class VantorApp : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    pid_t xvfb = -1;
    std::string display;
    std::vector<pid_t> apps;

    void SetUp() override {
        if (!which("Xvfb") || !which("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_TRUE(fs::exists(kApp)) << kApp;
        int number = 170;
        while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
        display = ":" + std::to_string(number);
        xvfb = spawn({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {}, dir.path() / "xvfb.log");
        ASSERT_GT(xvfb, 0);
        ASSERT_TRUE(waitFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); }, 10s));
        for (const char* sub : {"data", "cache", "config", "run", "home"}) fs::create_directories(dir.path() / sub);
        ::chmod((dir.path() / "run").c_str(), 0700);
    }
    void TearDown() override {
        for (pid_t p : apps) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
    }
    std::optional<std::string> busAddress;

    std::vector<std::string> environment() const {
        const auto p = dir.path();
        std::vector<std::string> env{
            "DISPLAY=" + display,
            "HOME=" + (p / "home").string(),
            "XDG_DATA_HOME=" + (p / "data").string(),
            "XDG_CACHE_HOME=" + (p / "cache").string(),
            "XDG_CONFIG_HOME=" + (p / "config").string(),
            "XDG_RUNTIME_DIR=" + (p / "run").string(),
            "VANTOR_LOG_LEVEL=debug",
            "VANTOR_LOG_PRIVATE=1",
        };
        if (busAddress) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *busAddress);
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        return env;
    }
    pid_t launch(const fs::path& log) {
        pid_t pid = spawn({kApp.string()}, environment(), log);
        if (pid > 0) apps.push_back(pid);
        return pid;
    }
    void forget(pid_t pid) { apps.erase(std::remove(apps.begin(), apps.end(), pid), apps.end()); }
    // Where the status item is on screen.
    std::optional<WindowInfo> findStatusItem() {
        Display* dpy = XOpenDisplay(display.c_str());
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
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = spawn(argv, environment(), dir.path() / "xdotool.log");
        return pid > 0 ? waitExit(pid, 10s) : -1;
    }
};

TEST_F(VantorApp, StartsShowsItsMenuAnswersASecondLaunchAndStopsOnSIGTERM) {
    const auto log = dir.path() / "vantor.log";
    const pid_t app = launch(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(waitFor([&] { return readFile(log).find("launch finished") != std::string::npos; }, 30s)) << readFile(log);

    Display* dpy = XOpenDisplay(display.c_str());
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
    ASSERT_EQ(xdotool({"mousemove", std::to_string(item->x + item->width / 2), std::to_string(item->y + item->height / 2),
                       "click", "1"}), 0);
    EXPECT_TRUE(waitFor([&] { return readFile(log).find("status menu rebuilt") != std::string::npos; }, 10s)) << readFile(log);
    EXPECT_TRUE(waitFor([&] { return viewableWindows(dpy).size() > before; }, 10s)) << "no menu window appeared";
    XCloseDisplay(dpy);

    // A second launch reaches the first and exits.
    const auto secondLog = dir.path() / "second.log";
    const pid_t second = launch(secondLog);
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitExit(second, 20s), 0) << readFile(secondLog);
    forget(second);
    EXPECT_NE(readFile(secondLog).find("already running"), std::string::npos) << readFile(secondLog);
    EXPECT_TRUE(waitFor([&] { return readFile(log).find("reopen") != std::string::npos; }, 10s)) << readFile(log);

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

// A song playing in a player on the session bus (a private bus and a test player) reaches the
// status menu of the running application.
TEST_F(VantorApp, APlayingSongShowsInTheStatusMenu) {
    if (!which("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is needed";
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
    const pid_t app = launch(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(waitFor([&] { return readFile(log).find("launch finished") != std::string::npos; }, 30s)) << readFile(log);
    auto item = findStatusItem();
    ASSERT_TRUE(item) << "no status item on screen";

    // The first reading may take a moment: open the menu until it names the song.
    const std::string title = "Playing: Night Song — Band";
    EXPECT_TRUE(waitFor([&] {
        xdotool({"mousemove", std::to_string(item->x + item->width / 2), std::to_string(item->y + item->height / 2),
                 "click", "1"});
        std::this_thread::sleep_for(200ms);
        const bool shown = readFile(log).find(title) != std::string::npos;
        if (!shown) xdotool({"key", "Escape"});
        return shown;
    }, 20s)) << readFile(log);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
    EXPECT_NE(readFile(log).find("stop sequence finished"), std::string::npos);
}

}  // namespace
