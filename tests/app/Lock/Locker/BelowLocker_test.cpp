// Our panels and a screen locker under Xvfb, with python3-dbusmock's logind on a private system
// bus: the X screen saver's notify re-checks the lock, and while the session reads locked (or
// the screen saver is on) nothing of ours stands over another program's full-screen window.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Lock/BelowLocker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/Screen.h"
#include "platform/windows/X11WindowServer.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

// After ours: Xlib's macros would rename words in them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace belowlocker_test {

using platform::Color;
using platform::RunLoop;
namespace StyleMask = platform::StyleMask;
using tolvin::BelowLocker;
using tolvin::LockMonitor;

namespace {

constexpr const char* ours = "/org/freedesktop/login1/session/c1";
constexpr const char* manager = "/org/freedesktop/login1";
const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/lockscreen";

bool waitFor(const std::function<bool()>& condition, double seconds = 10) { return RunLoop::main().runUntil(condition, seconds); }

// Another program's full-screen, override-redirect window in one colour: a locker's stand-in.
class OtherLocker {
public:
    OtherLocker(const std::string& display, unsigned long rgb) {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy) return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = rgb;
        const int s = DefaultScreen(dpy);
        window = XCreateWindow(dpy, RootWindow(dpy, s), 0, 0, unsigned(DisplayWidth(dpy, s)), unsigned(DisplayHeight(dpy, s)), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    }
    ~OtherLocker() {
        if (dpy) XCloseDisplay(dpy);
    }
    void show() {
        XMapRaised(dpy, window);
        XSync(dpy, False);
    }
    // Its stacking index among the root's children (higher is nearer the top).
    int index(::Window w) const {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        int at = -1;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
            for (unsigned i = 0; i < n; ++i)
                if (children[i] == w) at = int(i);
        if (children) XFree(children);
        return at;
    }
    Display* dpy = nullptr;
    ::Window window = 0;
};

void savePNG(const testsupport::Shot& shot, const std::string& name) {
    std::vector<std::uint8_t> px(std::size_t(shot.width) * shot.height * 4);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t c = shot.at(x, y);
            std::uint8_t* p = &px[(std::size_t(y) * shot.width + x) * 4];
            p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c), p[3] = 255;
        }
    if (auto image = platform::Image::make(shot.width, shot.height, std::move(px)))
        platform::writeSnapshotPNG(*image, kOut + "/" + name);
}

class BelowLockerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb") || !testsupport::onPath("xset"))
            GTEST_SKIP() << "Xvfb or xset missing (scripts/packages.txt installs them)";
        if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock") || !testsupport::onPath("gdbus"))
            GTEST_SKIP() << "python3-dbusmock or gdbus is not installed";
        std::filesystem::create_directories(kOut);
        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        server = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        bus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::system);
        ASSERT_TRUE(bus->ok());
        mock = std::make_unique<testsupport::DbusMock>(bus->address(), "logind", "org.freedesktop.login1");
        ASSERT_TRUE(mock->ok());
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddSession", {"'c1'", "'seat0'", "uint32 1000", "'user'", "true"}), 0);
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                             {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                              std::string("\"ret = '") + ours + "'\""}),
                  0);
        session = platform::LoginSession::open(bus->address());
        ASSERT_TRUE(session);
        ASSERT_EQ(session->path(), ours);
    }
    void TearDown() override {
        server.reset();
        xvfb.reset();
    }
    void setHint(bool locked) {
        ASSERT_EQ(mock->call(ours, "org.freedesktop.login1.Session.SetLockedHint", {locked ? "true" : "false"}), 0);
    }
    std::shared_ptr<platform::Window> panel(platform::Rect frame, int level, Color colour, const char* title) {
        auto w = server->makeWindow(frame, {StyleMask::nonactivatingPanel, true, title});
        w->setLevel(level);
        w->setContentRenderer([colour](platform::Canvas& c, platform::Size size) { c.fillRect({0, 0, size.width, size.height}, colour); });
        return w;
    }
    void settle() {
        server->displayAll();
        server->sync();
        RunLoop::main().runFor(0.1);
        server->sync();
    }
    std::optional<testsupport::Shot> shot(const std::string& name) {
        auto s = testsupport::screenshot(*xvfb, std::filesystem::path(kOut) / (name + ".xwd"));
        if (s) savePNG(*s, name + ".png");
        return s;
    }

    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::shared_ptr<platform::X11WindowServer> server;
    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    std::unique_ptr<testsupport::DbusMock> mock;
    std::shared_ptr<platform::LoginSession> session;
};

}  // namespace

TEST_F(BelowLockerTest, TheScreenSaverComingOnAndOffRechecksTheLock) {
    auto monitor = LockMonitor::make(session);
    int recoveries = 0;
    monitor->onRecover = [&] { ++recoveries; };
    monitor->start();
    std::vector<std::string> heard;
    auto& centre = platform::NotificationCenter::defaultCenter();
    auto sleepToken = centre.addObserver(platform::screensDidSleepNotification, nullptr,
                                         [&](const platform::Notification& n) { heard.push_back(n.name); });
    auto wakeToken = centre.addObserver(platform::screensDidWakeNotification, nullptr,
                                        [&](const platform::Notification& n) { heard.push_back(n.name); });

    EXPECT_FALSE(server->screenSaverOn());
    ASSERT_EQ(xvfb->run({"xset", "s", "activate"}), 0);
    ASSERT_TRUE(waitFor([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0], platform::screensDidSleepNotification);
    EXPECT_TRUE(server->screenSaverOn());
    ASSERT_TRUE(waitFor([&] { return recoveries == 1; }));

    ASSERT_EQ(xvfb->run({"xset", "s", "reset"}), 0);
    ASSERT_TRUE(waitFor([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1], platform::screensDidWakeNotification);
    EXPECT_FALSE(server->screenSaverOn());
    ASSERT_TRUE(waitFor([&] { return recoveries == 2; }));
    EXPECT_FALSE(monitor->isLocked());
}

TEST_F(BelowLockerTest, TheIslandAndAPanelStayBelowALockerWhileLocked) {
    const platform::Screen& screen = server->screens().at(0);
    // The island at the top centre and a menu-level panel beside it.
    auto island = panel({screen.frame.midX() - 100, screen.frame.maxY() - 60, 200, 60}, platform::WindowLevel::statusBar + 2,
                        Color(1, 0, 0), "Island");
    auto menu = panel({100, 400, 200, 100}, platform::WindowLevel::popUpMenu, Color(0, 1, 0), "Menu");
    island->orderFront();
    menu->orderFront();
    settle();

    OtherLocker locker(xvfb->display(), 0x2040A0);
    ASSERT_TRUE(locker.dpy);
    auto guard = BelowLocker::make(server, LockMonitor::make(session));
    guard->start();
    EXPECT_FALSE(server->staysBelowOthers());

    // Unlocked, our high panels go back over another program's window (as before)...
    locker.show();
    settle();
    auto before = shot("unlocked-panels-over-window");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->at(640, 30), 0xFF0000u);

    // ... but once the session reads locked they go under it, and stay there.
    setHint(true);
    ASSERT_TRUE(waitFor([&] { return server->staysBelowOthers(); }));
    settle();
    auto locked = shot("locked-locker-over-panels");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->at(640, 30), 0x2040A0u);   // where the island is
    EXPECT_EQ(locked->at(200, 350), 0x2040A0u);  // where the menu panel is

    // The locker raising itself again, a panel shown anew, a panel brought to the front: none
    // of ours comes up.
    XRaiseWindow(locker.dpy, locker.window);
    XSync(locker.dpy, False);
    auto late = panel({900, 300, 150, 150}, platform::WindowLevel::screenSaver, Color(1, 1, 0), "Late");
    late->orderFront();
    island->orderFront();
    settle();
    RunLoop::main().runFor(0.2);
    settle();
    auto still = shot("locked-after-restacks");
    ASSERT_TRUE(still);
    for (auto [x, y] : {std::pair{640, 30}, std::pair{200, 350}, std::pair{975, 425}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(still->at(x, y), 0x2040A0u);
    }

    // Unlocked: the high panels return to the top.
    setHint(false);
    ASSERT_TRUE(waitFor([&] { return !server->staysBelowOthers(); }));
    settle();
    auto after = shot("unlocked-again");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at(640, 30), 0xFF0000u);
    EXPECT_EQ(after->at(975, 425), 0xFFFF00u);
    guard->stop();
}

TEST_F(BelowLockerTest, TheScreenSaverAloneKeepsOurPanelsBelow) {
    auto island = panel({540, 740, 200, 60}, platform::WindowLevel::statusBar + 2, Color(1, 0, 0), "Island");
    island->orderFront();
    settle();
    OtherLocker locker(xvfb->display(), 0x103010);
    ASSERT_TRUE(locker.dpy);
    ASSERT_EQ(xvfb->run({"xset", "s", "activate"}), 0);
    ASSERT_TRUE(waitFor([&] { return server->screenSaverOn(); }));
    locker.show();
    island->orderFront();
    settle();
    RunLoop::main().runFor(0.2);
    settle();
    auto s = shot("screensaver-locker-over-island");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at(640, 30), 0x103010u);
}

}  // namespace belowlocker_test
