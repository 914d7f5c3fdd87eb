// The built application under Xvfb with a private session bus and a test player: the playing
// song shows in the status menu, and choosing Pause there reaches the player, after which the
// menu shows the song paused.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mpris/MprisTestPlayer.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path appPath = fs::path(VANTOR_BUNDLE_DIR) / "Contents" / "MacOS" / "Vantor";

std::string fileText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (::access((fs::path(d) / program).c_str(), X_OK) == 0) return true;
    return false;
}

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& output) {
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

int exitStatus(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Shown {
    int x = 0, y = 0, width = 0, height = 0;
};

// A mapped top-level window by name.
std::optional<Shown> windowNamed(Display* dpy, const std::string& wanted, int maxSide = 100000) {
    std::optional<Shown> found;
    ::Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (wanted == name && a.width <= maxSide && a.height <= maxSide) found = Shown{a.x, a.y, a.width, a.height};
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// The vertical centre of the first row of dark text in a menu on screen: the first enabled item
// (the song's title above it is drawn grey, as disabled items are).
std::optional<int> firstEnabledRow(Display* dpy, const Shown& menu) {
    // Only the part on screen can be read back.
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    const int x0 = std::max(menu.x, 0), y0 = std::max(menu.y, 0);
    const int w = std::min(menu.x + menu.width, screenW) - x0, h = std::min(menu.y + menu.height, screenH) - y0;
    if (w <= 40 || h <= 0) return std::nullopt;
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    int top = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        int dark = 0;
        for (int x = 16; x < w - 16; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (r < 90 && g < 90 && b < 90) ++dark;
        }
        if (dark >= 2) {
            if (top < 0) top = y;
            bottom = y;
        } else if (top >= 0) {
            break;
        }
    }
    XDestroyImage(image);
    if (top < 0) return std::nullopt;
    return y0 + (top + bottom) / 2;
}

class PlayerMenu : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("dbus-daemon"))
            GTEST_SKIP() << "Xvfb, xdotool and dbus-daemon are needed";
        ASSERT_TRUE(fs::exists(appPath)) << appPath;
        ASSERT_TRUE(bus.ok());
        int number = 190;
        while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
        display = ":" + std::to_string(number);
        xvfb = start({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {}, dir.path() / "xvfb.log");
        ASSERT_GT(xvfb, 0);
        ASSERT_TRUE(eventually([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); }, 10s));
        for (const char* sub : {"data", "cache", "config", "run", "home"}) fs::create_directories(dir.path() / sub);
        ::chmod((dir.path() / "run").c_str(), 0700);
        // An X error must fail the test, not end the process and leave the daemons behind.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        dpy = XOpenDisplay(display.c_str());
        ASSERT_TRUE(dpy);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        if (app > 0) {
            ::kill(app, SIGKILL);
            ::waitpid(app, nullptr, 0);
        }
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
    }
    std::vector<std::string> environment() const {
        const auto p = dir.path();
        std::vector<std::string> env{
            "DISPLAY=" + display,
            "HOME=" + (p / "home").string(),
            "XDG_DATA_HOME=" + (p / "data").string(),
            "XDG_CACHE_HOME=" + (p / "cache").string(),
            "XDG_CONFIG_HOME=" + (p / "config").string(),
            "XDG_RUNTIME_DIR=" + (p / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
            "VANTOR_LOG_LEVEL=debug",
            "VANTOR_LOG_PRIVATE=1",
        };
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        return env;
    }
    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = start(argv, environment(), dir.path() / "xdotool.log");
        if (pid > 0) exitStatus(pid, 10s);
    }
    void click(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }
    // Opens the status menu until the log shows it built with `title` first; the menu stays open.
    bool openMenuShowing(const Shown& item, const std::string& title) {
        const auto log = dir.path() / "vantor.log";
        return eventually(
            [&] {
                const auto before = fileText(log).size();
                click(item.x + item.width / 2, item.y + item.height / 2);
                std::this_thread::sleep_for(200ms);
                const bool shown = fileText(log).find(title, before) != std::string::npos &&
                                   windowNamed(dpy, "Menu").has_value();
                if (!shown) xdotool({"key", "Escape"});
                return shown;
            },
            20s);
    }

    testsupport::TempDir dir;
    testsupport::PrivateSessionBus bus;
    pid_t xvfb = -1;
    pid_t app = -1;
    std::string display;
    Display* dpy = nullptr;
};

TEST_F(PlayerMenu, PauseChosenInTheStatusMenuReachesThePlayer) {
    platform::MprisTestPlayer::State state;
    state.tracks[0].title = "Night Song";
    state.tracks[0].artists = {"Band"};
    state.positionMicroseconds = 30'000'000;
    platform::MprisTestPlayer::Options options;
    options.busAddress = bus.address();
    auto player = platform::MprisTestPlayer::start(state, options);
    ASSERT_TRUE(player);

    const auto log = dir.path() / "vantor.log";
    app = start({appPath.string()}, environment(), log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(eventually([&] { return fileText(log).find("launch finished") != std::string::npos; }, 30s))
        << fileText(log);
    std::optional<Shown> item;
    ASSERT_TRUE(eventually([&] { return (item = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));

    ASSERT_TRUE(openMenuShowing(*item, "Playing: Night Song — Band")) << fileText(log);
    const auto menu = windowNamed(dpy, "Menu");
    ASSERT_TRUE(menu);
    const auto pauseRow = firstEnabledRow(dpy, *menu);
    ASSERT_TRUE(pauseRow) << "no item drawn in the menu";
    click(std::max(menu->x, 0) + 40, *pauseRow);

    ASSERT_TRUE(player->waitForCalls(1, 10)) << fileText(log);
    EXPECT_EQ(player->calls().front(), "PlayPause");
    EXPECT_EQ(player->state().playbackStatus, "Paused");
    // The application reads the player again and its menu shows the song paused.
    EXPECT_TRUE(openMenuShowing(*item, "Paused: Night Song — Band")) << fileText(log);
    xdotool({"key", "Escape"});

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(exitStatus(app, 20s), 0) << fileText(log);
    app = -1;
}

}  // namespace
