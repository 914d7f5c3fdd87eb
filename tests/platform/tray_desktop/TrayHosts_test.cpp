// The status item in the trays users have, on Xvfb: Xfce's panel with its status tray plugin (which
// hosts StatusNotifierItem items and reads their menus over D-Bus), trayer (XEmbed only), and no
// tray at all (the item's own window). Each case keeps its screenshots in test-output/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/runtime/RunLoop.h"
#include "platform/tray/StatusNotifierItem.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/PrivateSessionBus.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <X11/Xlib.h>

namespace tray_hosts_test {

using namespace platform;
using platform::dbus::BusConnection;
using platform::tray::StatusNotifierItem;
using testsupport::Xvfb;

namespace {

constexpr const char* xfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

// A panel across the top with only the status tray plugin in it.
constexpr const char* panelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

std::filesystem::path keptDir() {
    auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(dir);
    return dir;
}

// Saves the screen as PNG for a person to look at (the XWD stays beside it).
std::optional<testsupport::Shot> keep(const Xvfb& xvfb, const std::string& name) {
    const auto xwd = keptDir() / (name + ".xwd");
    auto shot = testsupport::screenshot(xvfb, xwd);
    if (shot && testsupport::onPath("convert"))
        testsupport::runChild({"convert", xwd.string(), (keptDir() / (name + ".png")).string()}, testsupport::environmentWithDisplay(""));
    return shot;
}

// The box of the status item's dark tile inside a strip of the screen: grey pixels much darker than
// a light panel, lighter than the bare black root.
std::optional<Rect> darkTile(const testsupport::Shot& shot, int x0, int y0, int x1, int y1) {
    int minX = x1, minY = y1, maxX = -1, maxY = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = shot.at(x, y);
            const int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
            if (r >= 16 && r < 90 && std::abs(r - g) < 8 && std::abs(g - b) < 8) {
                minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
        }
    if (maxX < 0) return std::nullopt;
    return Rect{double(minX), double(minY), double(maxX - minX + 1), double(maxY - minY + 1)};
}

class TrayHosts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("xdotool") || !testsupport::onPath("openbox"))
            GTEST_SKIP() << "xdotool or openbox missing (scripts/packages.txt installs them)";
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        ASSERT_TRUE(sessionBus.ok());
        xdg = std::make_unique<testsupport::TempXDG>();
    }
    void TearDown() override {
        tray.reset();
        if (item) item->menu.reset();
        item.reset();
        server.reset();
        for (auto it = children.rbegin(); it != children.rend(); ++it) testsupport::endChild(*it);
        if (watch) XCloseDisplay(watch);
        xvfb.reset();
    }
    pid_t spawn(const std::vector<std::string>& argv) {
        pid_t pid = testsupport::spawnChild(argv, testsupport::environmentWithDisplay(xvfb->display()),
                                            {.path = (keptDir() / (std::filesystem::path(argv[0]).filename().string() + ".log")).string(),
                                             .errorsToo = true});
        if (pid > 0) children.push_back(pid);
        return pid;
    }
    // The status item with the rows the status menu has while nothing plays.
    void makeItem() {
        server = X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        item = server->makeStatusItem();
        item->symbolName = "rectangle.topthird.inset.filled";
        item->accessibilityDescription = "Vantor";
        item->menu = std::make_shared<Menu>();
        auto fill = [this](Menu& m) {
            m.removeAllItems();
            auto title = MenuItem::make("Nothing playing");
            title->isEnabled = false;
            m.addItem(title);
            m.addItem(MenuItem::separator());
            m.addItem(MenuItem::make("Settings…", [this] { ++settings; }, ","));
            m.addItem(MenuItem::make("About Vantor", [] {}));
            m.addItem(MenuItem::separator());
            m.addItem(MenuItem::make("Quit Vantor", [this] { ++quits; }, "q"));
        };
        item->menu->menuNeedsUpdate = fill;
        fill(*item->menu);
        item->update();
    }
    void serveTray() {
        tray = StatusNotifierItem::start(BusConnection::open(BusConnection::Kind::session, sessionBus.address()), server, item,
                                         {.id = "vantor", .iconFolder = std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "icons"});
        ASSERT_TRUE(tray);
    }
    // Maps of other programs' override-redirect windows (menus), seen on the test's own connection.
    void watchPopups() {
        watch = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(watch);
        XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
        XSync(watch, False);
        watchSource = RunLoop::main().addSource(ConnectionNumber(watch), FdEvents::readable, [this](std::uint32_t) { drain(); });
    }
    void drain() {
        while (XPending(watch)) {
            XEvent e;
            XNextEvent(watch, &e);
            if (e.type != MapNotify || !e.xmap.override_redirect) continue;
            XWindowAttributes a;
            if (!XGetWindowAttributes(watch, e.xmap.window, &a)) continue;
            if (a.width >= 100 && a.height >= 60) popup = Rect{double(a.x), double(a.y), double(a.width), double(a.height)};
            else ++smallPopups;
        }
    }

    std::unique_ptr<Xvfb> xvfb;
    testsupport::PrivateSessionBus sessionBus;
    std::unique_ptr<testsupport::TempXDG> xdg;
    std::vector<pid_t> children;
    std::shared_ptr<X11WindowServer> server;
    std::shared_ptr<StatusItem> item;
    std::shared_ptr<StatusNotifierItem> tray;
    Display* watch = nullptr;
    std::shared_ptr<RunLoopSource> watchSource;
    std::optional<Rect> popup;  // the last menu-sized one
    int smallPopups = 0;         // tooltips
    int settings = 0, quits = 0;
};

}  // namespace

TEST_F(TrayHosts, XfcePanelShowsTheIconAndOpensItsMenuFromTheBus) {
    if (!testsupport::onPath("xfce4-panel") || !std::filesystem::exists(xfconfd))
        GTEST_SKIP() << "xfce4-panel missing (scripts/packages.txt installs it)";
    const auto channel = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "xfce4/xfconf/xfce-perchannel-xml";
    std::filesystem::create_directories(channel);
    std::ofstream(channel / "xfce4-panel.xml") << panelConfig;
    testsupport::WindowManager openbox(*xvfb);  // the panel waits for a window manager
    ASSERT_TRUE(openbox.ok());
    ASSERT_GT(spawn({xfconfd}), 0);
    ASSERT_GT(spawn({"xfce4-panel"}), 0);
    // The plugin takes both the XEmbed selection and the watcher's name.
    ASSERT_TRUE(testsupport::waitForSelectionOwner(xvfb->display(), "_NET_SYSTEM_TRAY_S0", 30));

    makeItem();
    serveTray();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return tray->isHosted(); }, 30));
    EXPECT_TRUE(item->isHostedOutside());
    EXPECT_FALSE(server->isInTray(*item));  // not a second icon through XEmbed
    // The plugin reads the menu as the item appears.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return tray->menuReads() > 0; }, 30));
    watchPopups();
    server->sync();

    // The icon in the panel: our dark tile in the panel's strip at the top.
    std::optional<Rect> tile;
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        auto shot = keep(*xvfb, "tray-xfce-panel");
        if (shot) tile = darkTile(*shot, 0, 0, shot->width, 30);
        return tile && tile->width() >= 12 && tile->height() >= 12;
    }, 30)) << "no icon in the panel";
    EXPECT_LE(tile->height(), 30);

    // A click on it: the panel asks for the menu's update and shows the rows it read.
    const int reads = tray->menuReads();
    // Pressed and released apart, as a hand does: the panel opens the menu on the press and asks
    // for its update while the button is down.
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(int(tile->midX())), std::to_string(int(tile->midY()))}), 0);
    // The hand rests on the icon until the panel shows its tooltip (the item's title), then presses.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return smallPopups > 0; }, 30)) << "no tooltip";
    ASSERT_EQ(xvfb->xdotool({"mousedown", "1"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return tray->menuReads() > reads; }, 30));
    ASSERT_EQ(xvfb->xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return popup.has_value() && tray->menuReads() > reads; }, 30))
        << "menu shown: " << popup.has_value() << ", menu reads " << reads << " then " << tray->menuReads();
    EXPECT_EQ(server->openMenu(), nullptr);  // the panel's menu, not ours
    auto shown = keep(*xvfb, "tray-xfce-menu");
    ASSERT_TRUE(shown);
    // The menu hangs from the panel under the icon.
    EXPECT_GE(popup->minY(), 20);
    EXPECT_LE(popup->minX(), tile->maxX());

    // Its last row is "Quit Vantor": choosing it in the panel's menu runs our action.
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(int(popup->midX())), std::to_string(int(popup->maxY()) - 14)}), 0);
    ASSERT_EQ(xvfb->xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(xvfb->xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return quits == 1; }, 30));
    EXPECT_EQ(settings, 0);
}

TEST_F(TrayHosts, TrayerTakesTheIconThroughXEmbed) {
    if (!testsupport::onPath("trayer")) GTEST_SKIP() << "trayer missing (scripts/packages.txt installs it)";
    ASSERT_GT(spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "28",
                     "--tint", "0xd0d0d0", "--transparent", "true", "--alpha", "0"}),
              0);
    ASSERT_TRUE(testsupport::waitForSelectionOwner(xvfb->display(), "_NET_SYSTEM_TRAY_S0", 30));
    makeItem();
    serveTray();  // no watcher on the bus: the item stays the server's
    EXPECT_TRUE(server->isInTray(*item));
    server->sync();
    std::optional<Rect> tile;
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        server->displayAll();
        auto shot = keep(*xvfb, "tray-trayer");
        if (shot) tile = darkTile(*shot, 1280 - 120, 0, 1280, 28);
        return tile && tile->width() >= 20 && tile->height() >= 20;
    }, 30)) << "no whole icon in trayer";  // a socket that read no size hints gave it one pixel
    EXPECT_FALSE(tray->isHosted());
    EXPECT_FALSE(item->isHostedOutside());
}

TEST_F(TrayHosts, WithNoTrayTheItemShowsInItsOwnWindow) {
    makeItem();
    serveTray();
    EXPECT_FALSE(server->isInTray(*item));
    server->displayAll();
    server->sync();
    RunLoop::main().runUntil([] { return false; }, 0);
    auto shot = keep(*xvfb, "tray-none");
    ASSERT_TRUE(shot);
    auto tile = darkTile(*shot, 1280 - 40, 0, 1280, 40);
    ASSERT_TRUE(tile);
    EXPECT_NEAR(tile->width(), 24, 2);
    EXPECT_FALSE(tray->isHosted());
}

}  // namespace tray_hosts_test
