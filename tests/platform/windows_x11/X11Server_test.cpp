// The X11 window server on a real X server (Xvfb), end to end: placement, pixels, click-through,
// hot keys pressed with xdotool, and the status item's window.
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/graphics/Text.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/ClickCounter.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/PopupChrome.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace x11server_test {

using namespace platform;
namespace ui = platform::ui;
using testsupport::Xvfb;
using testsupport::screenshot;
using testsupport::Shot;

namespace {

// The menu itself: its window is larger by the room its shadow takes.
Rect menuBody(const platform::Window& win) { return popupBodyFrame(win.frame(), popupMargins(PopupLook::menu())); }

class X11ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool missing (scripts/packages.txt installs them)";
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        server = X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server) << "no 32-bit visual or Shape extension";
        dir = std::filesystem::temp_directory_path() / ("vantor-x11-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        server.reset();
        xvfb.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void settle() {
        server->displayAll();
        server->sync();
        RunLoop::main().runFor(0.05);
        server->sync();
    }

    std::unique_ptr<Xvfb> xvfb;
    std::shared_ptr<X11WindowServer> server;
    std::filesystem::path dir;
};

TEST_F(X11ServerTest, PanelAtTopCentreShowsItsPixelsAndLetsClicksThrough) {
    ASSERT_EQ(server->screens().size(), 1u);
    const platform::Screen& s = server->screens()[0];
    EXPECT_EQ(s.frame, (Rect{0, 0, 1280, 800}));
    ASSERT_TRUE(s.displayNumber);

    // The island's panel: top centre, above the menu-bar level, non-activating.
    Rect frame{s.frame.midX() - 100, s.frame.maxY() - 60, 200, 60};
    auto panel = server->makeWindow(frame, {StyleMask::nonactivatingPanel, true, "Island"});
    panel->setLevel(27);
    panel->setContentRenderer([](Canvas& c, Size size) { c.fillRect({0, 0, size.width, size.height}, Color(1, 0, 0)); });
    panel->orderFront();
    settle();

    auto shot = screenshot(*xvfb, dir / "shot.xwd");
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 1280);
    EXPECT_EQ(shot->at(640, 30), 0xFF0000u);
    EXPECT_EQ(shot->at(545, 5), 0xFF0000u);
    EXPECT_EQ(shot->at(534, 30) & 0xFF0000u, 0u);  // left of the panel
    EXPECT_EQ(shot->at(640, 70) & 0xFF0000u, 0u);  // below it

    // Clicks reach the panel, then pass through once it ignores the mouse.
    int downs = 0;
    panel->setEventHandler([&](const Event& e) { downs += e.type == EventType::leftMouseDown; });
    ASSERT_EQ(xvfb->xdotool({"mousemove", "640", "30", "click", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return downs == 1; }, 5.0));
    EXPECT_EQ(server->mouseLocation(), (Point{640, 770}));
    panel->setIgnoresMouseEvents(true);
    server->sync();
    ASSERT_EQ(xvfb->xdotool({"mousemove", "641", "31", "click", "1"}), 0);
    RunLoop::main().runFor(0.3);
    EXPECT_EQ(downs, 1);

    // Moved and resized: the pixels follow.
    panel->setFrame({0, 0, 100, 100});
    settle();
    shot = screenshot(*xvfb, dir / "moved.xwd");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(50, 750), 0xFF0000u);
    EXPECT_EQ(shot->at(640, 30) & 0xFF0000u, 0u);
}

TEST_F(X11ServerTest, PressesInQuickSuccessionCountAsADoubleClickByTheServersTime) {
    auto panel = server->makeWindow({100, 500, 200, 100}, {StyleMask::nonactivatingPanel, true, "Target"});
    panel->setContentRenderer([](Canvas& c, Size size) { c.fillRect({0, 0, size.width, size.height}, Color(0, 0, 1)); });
    panel->orderFront();
    settle();
    std::vector<std::pair<EventType, int>> seen;
    panel->setEventHandler([&](const Event& e) {
        if (e.type == EventType::leftMouseDown || e.type == EventType::leftMouseUp) seen.emplace_back(e.type, e.clickCount);
    });
    // X reports each press alone; the series is ours to count.
    ASSERT_EQ(xvfb->xdotool({"mousemove", "200", "250", "click", "--repeat", "2", "--delay", "1", "1"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() >= 4; }, 30.0));
    const std::vector<std::pair<EventType, int>> doubled{{EventType::leftMouseDown, 1},
                                                         {EventType::leftMouseUp, 1},
                                                         {EventType::leftMouseDown, 2},
                                                         {EventType::leftMouseUp, 2}};
    EXPECT_EQ(seen, doubled);
    // Elsewhere (a new series), the server's stamps part them by more than the interval: two
    // single clicks.
    seen.clear();
    const std::string apart = std::to_string(int(ClickCounter::interval * 1000) + 200);
    ASSERT_EQ(xvfb->xdotool({"mousemove", "260", "250", "click", "--repeat", "2", "--delay", apart, "1"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() >= 4; }, 30.0));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].second, 1);
    EXPECT_EQ(seen[2].second, 1);
}

TEST_F(X11ServerTest, HigherLevelsStackAbove) {
    auto low = server->makeWindow({100, 600, 200, 100}, {StyleMask::nonactivatingPanel, true, "low"});
    low->setLevel(26);
    low->setContentRenderer([](Canvas& c, Size size) { c.fillRect({0, 0, size.width, size.height}, Color(0, 0, 1)); });
    auto high = server->makeWindow({150, 600, 200, 100}, {StyleMask::nonactivatingPanel, true, "high"});
    high->setLevel(27);
    high->setContentRenderer([](Canvas& c, Size size) { c.fillRect({0, 0, size.width, size.height}, Color(0, 1, 0)); });
    high->orderFront();
    low->orderFront();  // newer, but lower
    settle();
    auto shot = screenshot(*xvfb, dir / "stack.xwd");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(200, 150), 0x00FF00u);
    EXPECT_EQ(shot->at(120, 150), 0x0000FFu);
}

// A redrawn frame sends the X server only the area that changed; the server keeps the rest.
TEST_F(X11ServerTest, AFrameSendsOnlyTheAreaThatChanged) {
    using namespace platform::ui;
    platform::Observable<bool> lit{false};
    View left = Component([&] { return ColorView(lit.get() ? Color(1, 1, 0) : Color(1, 0, 0)); });
    View right = Component([] { return ColorView(Color(0, 0, 1)); });
    auto panel = server->makeWindow({100, 500, 200, 100}, {StyleMask::nonactivatingPanel, true, "halves"});
    panel->setLevel(27);
    panel->setContentHost(std::make_shared<ViewHost>(HStack(0, {left.frame(100, 100), right.frame(100, 100)}), Size{200, 100}));
    panel->orderFront();
    settle();
    auto shot = screenshot(*xvfb, dir / "halves.xwd");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(150, 250), 0xFF0000u);
    EXPECT_EQ(shot->at(250, 250), 0x0000FFu);

    // Another client paints over the right half behind our back: a frame that changes only the
    // left half leaves that paint where it is.
    Display* other = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(other);
    GC gc = XCreateGC(other, server->xWindow(panel->windowNumber()), 0, nullptr);
    XSetForeground(other, gc, 0xFF00FF00ul);
    XFillRectangle(other, server->xWindow(panel->windowNumber()), gc, 100, 0, 100, 100);
    XFreeGC(other, gc);
    XSync(other, False);
    lit.set(true);
    settle();
    shot = screenshot(*xvfb, dir / "lit.xwd");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(150, 250), 0xFFFF00u);
    EXPECT_EQ(shot->at(250, 250), 0x00FF00u);

    // A new alpha value sends it whole again.
    panel->setAlphaValue(0.99);
    settle();
    shot = screenshot(*xvfb, dir / "whole.xwd");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(250, 250) & 0x00FF00u, 0u);
    XCloseDisplay(other);
}

TEST_F(X11ServerTest, HotKeyPressedWithXdotoolReachesItsHandler) {
    const HotKeyID stage{fourCharCode("TVLS"), 1};
    auto ref = server->registerHotKey(stage, platform::KeyCode::l, ModifierFlags::control | ModifierFlags::option);
    ASSERT_TRUE(ref);
    int mine = 0, passed = 0;
    auto other = server->addHotKeyHandler([&](const HotKeyID& id) {
        passed += id == stage;
        return false;  // not its own: passes on
    });
    auto handler = server->addHotKeyHandler([&](const HotKeyID& id) {
        if (!(id == stage)) return false;
        ++mine;
        return true;
    });
    server->sync();
    ASSERT_EQ(xvfb->xdotool({"key", "ctrl+alt+l"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return mine == 1; }, 5.0));
    EXPECT_EQ(passed, 1);

    // With Num Lock on the grab still holds.
    xvfb->xdotool({"key", "Num_Lock"});
    ASSERT_EQ(xvfb->xdotool({"key", "ctrl+alt+l"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return mine == 2; }, 5.0));
    xvfb->xdotool({"key", "Num_Lock"});

    // A combination another client holds is refused.
    Display* rival = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(rival);
    ::KeyCode k = XKeysymToKeycode(rival, 0x6b /* k */);
    XGrabKey(rival, k, ControlMask | Mod1Mask, DefaultRootWindow(rival), True, GrabModeAsync, GrabModeAsync);
    XSync(rival, False);
    auto refused = server->registerHotKey({fourCharCode("TVDY"), 1}, platform::KeyCode::k, ModifierFlags::control | ModifierFlags::option);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, HotKeyError::taken);
    XCloseDisplay(rival);

    // Unregistered: the press goes elsewhere.
    server->unregisterHotKey(*ref.value);
    server->sync();
    xvfb->xdotool({"key", "ctrl+alt+l"});
    RunLoop::main().runFor(0.3);
    EXPECT_EQ(mine, 2);
}

TEST_F(X11ServerTest, StatusItemWindowOpensItsMenu) {
    auto item = server->makeStatusItem();
    item->symbolName = "rectangle.topthird.inset.filled";
    item->menu = std::make_shared<Menu>();
    int opened = 0;
    item->menu->menuNeedsUpdate = [&](Menu& m) {
        ++opened;
        m.removeAllItems();
        m.addItem(MenuItem::make("Quit Vantor", [] {}, "q"));
    };
    settle();
    auto shot = screenshot(*xvfb, dir / "status.xwd");
    ASSERT_TRUE(shot);
    EXPECT_NE(shot->at(1280 - 16, 12), 0u);  // the icon's tile at the top right
    ASSERT_EQ(xvfb->xdotool({"mousemove", "1264", "12", "click", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return opened == 1; }, 5.0));
    ASSERT_TRUE(server->openMenuWindow());
    EXPECT_GT(menuBody(*server->openMenuWindow()).minY(), 600);  // hangs below the icon
}

// Without a tray the item shows in a window of its own: a rounded tile, clear round it, as the
// island's panel is (shaped without a compositor, a whole ARGB window under one). Its corner
// pixels are the desktop's, never the window's white or black.
TEST_F(X11ServerTest, StatusItemWindowIsClearRoundItsTileWithAndWithoutACompositor) {
    {
        // A blue desktop: black corners would not tell from Xvfb's black one.
        Display* dpy = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(dpy);
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0x2050a0);
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XCloseDisplay(dpy);
    }
    auto before = screenshot(*xvfb, dir / "before.xwd");
    ASSERT_TRUE(before);
    ASSERT_EQ(before->at(1279, 0), 0x2050a0u);
    auto item = server->makeStatusItem();
    item->symbolName = "rectangle.topthird.inset.filled";
    item->menu = std::make_shared<Menu>();
    // The 24-point tile, 4 points in from the top-right corner of the 1280-wide screen.
    const int left = 1280 - 28, top = 0, right = left + 23, bottom = top + 23;
    const std::vector<std::pair<int, int>> corners = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const auto kept = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output";  // to be looked at
        std::filesystem::create_directories(kept);
        auto shot = screenshot(*xvfb, kept / ("x11-status-item-" + std::string(what) + ".xwd"));
        ASSERT_TRUE(shot);
        // The desktop just beside the tile (a compositor paints the bare root its own grey).
        for (auto [x, y] : corners)
            EXPECT_EQ(shot->at(x, y), shot->at(x == left ? x - 2 : x + 2, y)) << "corner " << x << "," << y;
        EXPECT_NE(shot->at((left + right) / 2, top + 2), before->at((left + right) / 2, top + 2)) << "no tile";
    };
    settle();
    check("plain");

    testsupport::Compositor compositor(*xvfb);
    if (!compositor.ok()) GTEST_SKIP() << "xcompmgr did not start";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->hasCompositor(); }, 10));
    // The compositor paints in its own time: the screen is read until the tile is back on it.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            settle();
            auto shot = screenshot(*xvfb, dir / "probe.xwd");
            return shot && shot->at((left + right) / 2, top + 2) != before->at((left + right) / 2, top + 2);
        },
        10));
    check("composited");
}

}  // namespace

namespace {

TEST_F(X11ServerTest, GlobalMonitorSeesThePointerOverOtherPrograms) {
    std::vector<Event> seen;
    auto monitor = server->addGlobalMonitor(EventType::mouseMoved | EventType::leftMouseDown | EventType::leftMouseUp,
                                            [&](const Event& e) { seen.push_back(e); });
    ASSERT_EQ(xvfb->xdotool({"mousemove", "100", "300"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !seen.empty(); }, 5.0));
    EXPECT_EQ(seen.back().type, EventType::mouseMoved);
    EXPECT_EQ(seen.back().screenLocation, (Point{100, 500}));
    EXPECT_EQ(seen.back().windowNumber, 0);
    EXPECT_EQ(server->mouseLocation(), (Point{100, 500}));

    ASSERT_EQ(xvfb->xdotool({"mousedown", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return seen.back().type == EventType::leftMouseDown; }, 5.0));
    EXPECT_EQ(server->pressedMouseButtons(), MouseButtons::left);
    ASSERT_EQ(xvfb->xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return seen.back().type == EventType::leftMouseUp; }, 5.0));

    // A program's click comes as press and release at once: both are seen, in order.
    seen.clear();
    ASSERT_EQ(xvfb->xdotool({"mousemove", "300", "200", "click", "1"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !seen.empty() && seen.back().type == EventType::leftMouseUp; }, 5.0));
    std::vector<EventType> clicks;
    for (const auto& e : seen)
        if (e.type != EventType::mouseMoved) clicks.push_back(e.type);
    EXPECT_EQ(clicks, (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseUp}));
    EXPECT_EQ(seen.back().screenLocation, (Point{300, 600}));
    EXPECT_EQ(server->pressedMouseButtons(), 0u);

    // Once the last monitor is gone nothing is sampled any more.
    monitor.cancel();
    std::size_t count = seen.size();
    xvfb->xdotool({"mousemove", "200", "300"});
    RunLoop::main().runFor(0.2);
    EXPECT_EQ(seen.size(), count);
}

// The pointer is followed from the server's raw events: while it rests, nothing is read.
TEST_F(X11ServerTest, AGlobalMonitorReadsThePointerOnlyWhenItMoves) {
    if (!server->usesXInput2()) GTEST_SKIP() << "the X server has no XInput2.1";
    ASSERT_EQ(xvfb->xdotool({"mousemove", "40", "50"}), 0);
    std::vector<Point> moves;
    auto monitor = server->addGlobalMonitor(eventMask(EventType::mouseMoved), [&](const Event& e) { moves.push_back(e.screenLocation); });
    // Where it rests when the monitor comes: read once, then no further read is due.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->mouseLocation() == Point(40, 750); }, 5.0));
    const auto reads = server->pointerReads();
    EXPECT_FALSE(server->pointerReadScheduled());
    // Many motions in a burst are read together, at most once a frame.
    for (int x : {60, 70, 80, 90, 100}) ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(x), "50"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !moves.empty() && moves.back() == Point(100, 750); }, 5.0));
    EXPECT_FALSE(server->pointerReadScheduled());
    EXPECT_LE(server->pointerReads() - reads, 5u);
    EXPECT_GE(server->pointerReads() - reads, 1u);
}

// Without a compositor a panel is cut to its shape. A frame that changed one part of the panel
// brings the shape up to date there and keeps it elsewhere.
TEST_F(X11ServerTest, APanelsShapeFollowsAChangeInOnePartOfIt) {
    Observable<bool> right{false};
    Observable<double> leftWidth{100};
    auto panel = server->makeWindow({100, 300, 300, 100}, {StyleMask::nonactivatingPanel, true, "Shaped"});
    panel->setLevel(27);
    panel->setOpaque(false);  // like the island's panel: clear where nothing is drawn
    panel->setBackgroundColor(Color::clear());
    auto host = std::make_shared<ui::ViewHost>([&] {
        return ui::HStack(ui::VerticalAlignment::top, 0,
                          {ui::Component([&] {
                               return ui::ColorView(Color::white()).frame(leftWidth.get(), 100).frame(150, 100, ui::Alignment::topLeading());
                           }),
                           ui::Component([&] {
                               return right.get() ? ui::ColorView(Color::white()).frame(150, 50) : ui::ColorView(Color::clear()).frame(150, 50);
                           })})
            .frame(300, 100, ui::Alignment::topLeading());
    });
    panel->setContentHost(host);
    panel->orderFront();
    settle();
    ASSERT_FALSE(server->hasCompositor());
    Display* peek = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(peek);
    const ::Window xid = server->xWindow(panel->windowNumber());
    auto inShape = [&](int x, int y) {
        int count = 0, ordering = 0;
        XRectangle* r = XShapeGetRectangles(peek, xid, ShapeBounding, &count, &ordering);
        bool in = false;
        for (int i = 0; i < count; ++i) in = in || (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height);
        if (r) XFree(r);
        return in;
    };
    struct Step {
        bool right;
        double leftWidth;
        std::vector<std::pair<Point, bool>> expected;  // window pixels, y down
    };
    const std::vector<Step> steps{
        {false, 100, {{{50, 50}, true}, {{120, 50}, false}, {{200, 20}, false}}},
        {true, 100, {{{50, 50}, true}, {{120, 50}, false}, {{200, 20}, true}, {{200, 80}, false}}},
        {true, 140, {{{50, 50}, true}, {{120, 50}, true}, {{200, 20}, true}, {{200, 80}, false}}},
        {false, 140, {{{120, 50}, true}, {{200, 20}, false}}},
        {false, 30, {{{20, 90}, true}, {{50, 50}, false}, {{200, 20}, false}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "right " << step.right << ", left " << step.leftWidth);
        right.set(step.right);
        leftWidth.set(step.leftWidth);
        settle();
        XSync(peek, False);
        for (auto [p, in] : step.expected) EXPECT_EQ(inShape(int(p.x), int(p.y)), in) << p.x << "," << p.y;
    }
    XCloseDisplay(peek);
}

// A window drawn from the GPU uploads no pixels: without a compositor it is shaped to the
// outline it states (rows counted from the top, kept when it grows), keeps its whole rectangle
// under a compositor and again once it drops the outline.
TEST_F(X11ServerTest, AGpuDrawnWindowIsShapedToItsOutlineWithoutACompositor) {
    auto panel = server->makeWindow({100, 300, 200, 100}, {StyleMask::nonactivatingPanel, true, "Outlined"});
    panel->setOpaque(false);
    panel->setBackgroundColor(Color::clear());
    server->setPresentedElsewhere(panel->windowNumber(), true);
    panel->orderFront();
    settle();
    ASSERT_FALSE(server->hasCompositor());
    Display* peek = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(peek);
    const ::Window xid = server->xWindow(panel->windowNumber());
    auto shape = [&] {
        // Our requests flushed are not yet done: another client's question may be answered
        // first, so our connection's round trip comes before the look.
        server->sync();
        XSync(peek, False);
        int count = 0, ordering = 0;
        XRectangle* r = XShapeGetRectangles(peek, xid, ShapeBounding, &count, &ordering);
        std::vector<std::array<int, 4>> out;
        for (int i = 0; i < count; ++i) out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
        if (r) XFree(r);
        std::sort(out.begin(), out.end());
        return out;
    };
    using Rects = std::vector<std::array<int, 4>>;
    const Rects whole{{0, 0, 200, 100}};
    EXPECT_EQ(shape(), whole) << "no outline: the whole window";

    // A body at the bottom left (y up) and a thin bar across the top; a rectangle that is not
    // finite or lies outside counts for nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    panel->setOutline(std::vector<Rect>{{10, 0, 60, 40}, {0, 98, 200, 2}, {nan, 0, 10, 10}, {300, 0, 10, 10}});
    settle();
    EXPECT_EQ(shape(), (Rects{{0, 0, 200, 2}, {10, 60, 60, 40}}));

    panel->setFrame({100, 300, 200, 150});  // taller: the same outline sits 50 rows lower
    settle();
    EXPECT_EQ(shape(), (Rects{{0, 50, 200, 2}, {10, 110, 60, 40}}));

    {
        testsupport::Compositor compositor(*xvfb);
        if (!compositor.ok()) GTEST_SKIP() << "xcompmgr did not start";
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->hasCompositor(); }, 10));
        EXPECT_EQ(shape(), (Rects{{0, 0, 200, 150}})) << "a compositor shows the clear parts";
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !server->hasCompositor(); }, 10));
    EXPECT_EQ(shape(), (Rects{{0, 50, 200, 2}, {10, 110, 60, 40}})) << "shaped again once it is gone";

    panel->setOutline(std::nullopt);
    settle();
    EXPECT_EQ(shape(), (Rects{{0, 0, 200, 150}}));
    XCloseDisplay(peek);
}

}  // namespace

namespace {

TEST_F(X11ServerTest, WindowListShowsOtherProgramsWindows) {
    // Another client's mapped window with its process id.
    Display* other = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(other);
    ::Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 50, 300, 200, 0, 0, 0);
    Atom pidAtom = XInternAtom(other, "_NET_WM_PID", False);
    unsigned long pid = 31337;
    XChangeProperty(other, w, pidAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(other, w);
    XSync(other, False);

    auto ours = server->makeWindow({0, 0, 50, 50}, {StyleMask::nonactivatingPanel, true, "ours"});
    ours->setLevel(27);
    ours->orderFront();
    server->sync();

    auto list = server->onScreenWindowList();
    auto found = std::find_if(list.begin(), list.end(), [](const WindowListInfo& i) { return i.ownerPID == 31337; });
    ASSERT_NE(found, list.end());
    EXPECT_EQ(found->bounds, (Rect{100, 50, 300, 200}));  // top-left origin, y down
    EXPECT_EQ(found->layer, 0);
    EXPECT_EQ(found->alpha, 1.0);
    EXPECT_EQ(list.front().windowNumber, ours->windowNumber());  // level 27 is in front
    XCloseDisplay(other);
}

// Another program's windows ranked by what their client windows say of themselves: a client inside
// a frame (as a window manager reparents it, listed in _NET_CLIENT_LIST) speaks for its frame.
TEST_F(X11ServerTest, WindowListRanksOtherProgramsWindowsByTheirTypeAndState) {
    Display* other = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(other);
    const ::Window root = DefaultRootWindow(other);
    auto atom = [&](const char* name) { return XInternAtom(other, name, False); };
    auto setAtoms = [&](::Window w, const char* prop, std::vector<Atom> values) {
        XChangeProperty(other, w, atom(prop), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                        int(values.size()));
    };
    auto setCardinal = [&](::Window w, const char* prop, unsigned long value) {
        XChangeProperty(other, w, atom(prop), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    };
    struct Made {
        const char* what;
        ::Window top;
        std::int64_t layer;
        double alpha;
    };
    std::vector<Made> made;
    std::vector<::Window> clients;
    int x = 0;
    // A framed client: the frame is the root's child, the client inside it carries the properties.
    auto framed = [&](const char* what, std::function<void(::Window)> describe, std::int64_t layer, double alpha = 1) {
        ::Window frame = XCreateSimpleWindow(other, root, x, 20, 40, 30, 0, 0, 0);
        ::Window client = XCreateSimpleWindow(other, frame, 0, 0, 40, 30, 0, 0, 0);
        setCardinal(client, "_NET_WM_PID", 4242);
        describe(client);
        XMapWindow(other, client);
        XMapWindow(other, frame);
        clients.push_back(client);
        made.push_back({what, frame, layer, alpha});
        x += 50;
    };
    framed("a desktop program", [&](::Window c) { setAtoms(c, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_DESKTOP")}); },
           WindowLevel::desktop);
    framed("a dock", [&](::Window c) { setAtoms(c, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_DOCK")}); }, 20);
    framed("kept above", [&](::Window c) { setAtoms(c, "_NET_WM_STATE", {atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_ABOVE")}); },
           3);
    framed("kept below", [&](::Window c) { setAtoms(c, "_NET_WM_STATE", {atom("_NET_WM_STATE_BELOW")}); }, -1);
    framed("nearly clear", [&](::Window c) { setCardinal(c, "_NET_WM_WINDOW_OPACITY", 21474836); }, 0, 0.005);
    // A type written as CARDINAL instead of ATOM is not read.
    framed("a mistyped type", [&](::Window c) { setCardinal(c, "_NET_WM_WINDOW_TYPE", atom("_NET_WM_WINDOW_TYPE_DOCK")); }, 0);
    XChangeProperty(other, root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(clients.data()), int(clients.size()));
    XSync(other, False);

    const auto list = server->onScreenWindowList();
    for (const auto& m : made) {
        SCOPED_TRACE(m.what);
        auto found = std::find_if(list.begin(), list.end(), [&](const WindowListInfo& i) { return i.windowNumber == std::int64_t(m.top); });
        ASSERT_NE(found, list.end());
        EXPECT_EQ(found->layer, m.layer);
        EXPECT_NEAR(found->alpha, m.alpha, 1e-4);
        EXPECT_EQ(found->ownerPID, 4242);
    }
    XCloseDisplay(other);
}

}  // namespace

namespace {

TEST_F(X11ServerTest, StatusItemDocksInASystemTray) {
    // A minimal system tray: owns the selection, takes the icon in on a dock request.
    Display* trayDpy = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(trayDpy);
    ::Window root = DefaultRootWindow(trayDpy);
    ::Window tray = XCreateSimpleWindow(trayDpy, root, 900, 0, 200, 30, 0, 0, 0x202020);
    XMapWindow(trayDpy, tray);
    Atom selection = XInternAtom(trayDpy, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(trayDpy, selection, tray, CurrentTime);
    XSync(trayDpy, False);

    auto item = server->makeStatusItem();
    item->symbolName = "rectangle.topthird.inset.filled";
    item->menu = std::make_shared<Menu>();
    int opened = 0;
    item->menu->menuNeedsUpdate = [&](Menu& m) {
        ++opened;
        m.removeAllItems();
        m.addItem(MenuItem::make("Quit Vantor", [] {}, "q"));
    };
    item->update();
    EXPECT_TRUE(server->isInTray(*item));

    Atom opcode = XInternAtom(trayDpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    ::Window icon = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!icon && std::chrono::steady_clock::now() < deadline) {
        while (XPending(trayDpy)) {
            XEvent ev;
            XNextEvent(trayDpy, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == opcode && ev.xclient.data.l[1] == 0)
                icon = ::Window(ev.xclient.data.l[2]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(icon, 0u);
    Atom xembedInfo = XInternAtom(trayDpy, "_XEMBED_INFO", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(trayDpy, icon, xembedInfo, 0, 2, False, xembedInfo, &type, &format, &count, &after, &data), Success);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<unsigned long*>(data)[1] & 1, 1u);  // mapped by the embedder
    XFree(data);
    XReparentWindow(trayDpy, icon, tray, 100, 3);
    XMapWindow(trayDpy, icon);
    XSync(trayDpy, False);
    settle();

    // The icon shows in the tray and a click on it opens the menu below it.
    auto shot = screenshot(*xvfb, dir / "tray.xwd");
    ASSERT_TRUE(shot);
    EXPECT_NE(shot->at(1012, 15), 0x202020u);
    ASSERT_EQ(xvfb->xdotool({"mousemove", "1012", "15", "click", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return opened == 1; }, 5.0));
    ASSERT_TRUE(server->openMenuWindow());
    EXPECT_NEAR(menuBody(*server->openMenuWindow()).maxY(), 800 - 27 - 2, 1);
    EXPECT_NEAR(menuBody(*server->openMenuWindow()).minX(), 1000, 1);
    XCloseDisplay(trayDpy);
}

}  // namespace

namespace {

TEST_F(X11ServerTest, KeyPanelReceivesTypingAndGivesItBack) {
    auto panel = server->makeWindow({540, 740, 200, 60}, {StyleMask::nonactivatingPanel, true, "Island"});
    panel->setLevel(27);
    bool acceptsKeyboard = false;
    panel->setCanBecomeKeyHandler([&] { return acceptsKeyboard; });
    std::vector<Event> keys;
    panel->setEventHandler([&](const Event& e) {
        if (e.type == EventType::keyDown) keys.push_back(e);
    });
    panel->makeKeyAndOrderFront();  // not while the note field does not ask for the keyboard
    EXPECT_FALSE(panel->isKeyWindow());
    acceptsKeyboard = true;
    panel->makeKeyAndOrderFront();
    ASSERT_TRUE(panel->isKeyWindow());
    server->sync();
    ASSERT_EQ(xvfb->xdotool({"key", "a"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !keys.empty(); }, 5.0));
    EXPECT_EQ(keys[0].keyCode, platform::KeyCode::a);
    EXPECT_EQ(keys[0].characters, "a");
    EXPECT_EQ(keys[0].windowNumber, panel->windowNumber());

    panel->resignKey();
    server->sync();
    xvfb->xdotool({"key", "b"});
    RunLoop::main().runFor(0.3);
    EXPECT_EQ(keys.size(), 1u);
}

}  // namespace

namespace {

// The server itself goes on answering without its display; it tells its owner once, on the main
// loop, who decides whether the process ends.
TEST_F(X11ServerTest, LosingTheXServerDoesNotEndTheProcessAndIsToldOnce) {
    auto panel = server->makeWindow({540, 740, 200, 60}, {StyleMask::nonactivatingPanel, true, "Island"});
    panel->setContentRenderer([](Canvas& c, Size size) { c.fillRect({0, 0, size.width, size.height}, Color(1, 0, 0)); });
    panel->orderFront();
    settle();
    ASSERT_TRUE(server->isConnected());
    int told = 0;
    server->onConnectionLost = [&] { ++told; };
    xvfb.reset();  // the X server goes away
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return told > 0; }, 10.0));
    EXPECT_FALSE(server->isConnected());
    // Everything still answers, nothing is drawn.
    panel->setFrame({0, 0, 50, 50});
    panel->setNeedsDisplay();
    server->displayAll();
    server->sync();
    EXPECT_FALSE(server->registerHotKey({1, 1}, platform::KeyCode::l, ModifierFlags::control));
    panel->orderOut();
    RunLoop::main().runFor(0.1);
    EXPECT_EQ(told, 1);
}

}  // namespace

namespace {

// The status menu under Xvfb: as wide as its widest row, kept on the screen left of the icon, the
// long title drawn to its last letter and the key hints drawn whole at the right edge.
TEST_F(X11ServerTest, StatusMenuRowsAreDrawnWhole) {
    const std::string title = "Playing: A Remarkably Long Song Title (Extended Live Version) \u2014 The Band";
    const std::string stageKey = "Ctrl+Alt+Super+L";
    auto item = server->makeStatusItem();
    item->symbolName = "rectangle.topthird.inset.filled";
    item->menu = std::make_shared<Menu>();
    item->menu->menuNeedsUpdate = [&](Menu& m) {
        m.removeAllItems();
        auto now = MenuItem::make(title);
        now->isEnabled = false;
        m.addItem(now);
        m.addItem(MenuItem::separator());
        auto stage = MenuItem::make("Show Lyrics Stage", [] {}, "l");
        stage->keyEquivalentModifiers = ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;
        m.addItem(stage);
        m.addItem(MenuItem::make("Settings\u2026", [] {}, ","));
        m.addItem(MenuItem::make("Quit Vantor", [] {}, "q"));
    };
    item->performClick();
    settle();
    auto win = server->openMenuWindow();
    ASSERT_TRUE(win);
    const Rect f = win->frame();
    const Rect body = menuBody(*win);
    const platform::Font font = platform::Font::system(13);
    const double titleWidth = measureText(title, font).width;
    EXPECT_GE(body.minX(), 0);
    EXPECT_LE(body.maxX(), 1280);
    EXPECT_GT(body.width(), titleWidth + 2 * 10);
    EXPECT_GT(body.minY(), 400);  // still hangs from the top

    auto shot = screenshot(*xvfb, dir / "menu.xwd");
    ASSERT_TRUE(shot);
    auto host = win->contentHost();
    ASSERT_TRUE(host);
    // The right-most inked column of a text's line, in screen pixels (-1: none).
    auto inkEnd = [&](const std::string& text, int limitX) {
        auto e = host->findText(text);
        if (!e) {
            ADD_FAILURE() << "no text " << text;
            return -1;
        }
        int left = int(f.minX() + e->frame.minX());
        int top = int(800 - f.maxY() + e->frame.minY());
        int end = -1;
        for (int y = top; y < top + int(e->frame.height()); ++y)
            for (int x = left; x < std::min(limitX, 1280); ++x) {
                std::uint32_t px = shot->at(x, y);
                if (((px >> 16) & 0xff) < 200 && ((px >> 8) & 0xff) < 200 && (px & 0xff) < 200) end = std::max(end, x);
            }
        return end;
    };
    auto titleElem = host->findText(title);
    ASSERT_TRUE(titleElem);
    int titleLeft = int(f.minX() + titleElem->frame.minX());
    // The last letter sits where the full text ends; an ellipsis would end well short of it.
    // Inside the menu's hairline border (its last column).
    int end = inkEnd(title, int(body.maxX()) - 1);
    EXPECT_GE(end, titleLeft + int(titleWidth) - 4);
    EXPECT_LE(end, titleLeft + int(std::ceil(titleWidth)) + 1);
    // The key hints end at the right padding, drawn in full.
    int stageEnd = inkEnd(stageKey, int(body.maxX()) - 1);
    EXPECT_GE(stageEnd, int(body.maxX()) - 10 - 4);
    EXPECT_LT(stageEnd, int(body.maxX()) - 10 + 1);
    auto keyElem = host->findText(stageKey);
    ASSERT_TRUE(keyElem);
    EXPECT_GE(keyElem->frame.width() + 0.01, measureText(stageKey, font).width);
}

}  // namespace

TEST_F(X11ServerTest, WheelNotchesScrollContentTheWayTheWheelTurns) {
    auto w = server->makeWindow({100, 300, 200, 200}, {StyleMask::nonactivatingPanel, true, "List"});
    auto host = std::make_shared<ui::ViewHost>([] {
        std::vector<ui::View> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back(ui::ColorView(Color(0, 0, i / 40.0)).frame(200, 30).accessibilityIdentifier("row" + std::to_string(i)));
        return ui::ScrollView(ui::VStack(0, rows));
    });
    w->setContentHost(host);
    w->orderFront();
    settle();
    auto top = [&] { return host->find("row0")->frame.minY(); };
    ASSERT_EQ(top(), 0);
    // Button 5 is the wheel turned toward the user: the list moves on toward its end.
    ASSERT_EQ(xvfb->xdotool({"mousemove", "200", "400", "click", "5"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return top() != 0; }, 5.0));
    EXPECT_EQ(top(), -kPointsPerScrollLine);
    ASSERT_EQ(xvfb->xdotool({"click", "4"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return top() == 0; }, 5.0));
}

namespace {

// The user dividing the one Xvfb screen into RandR 1.5 monitors with xrandr, as plugging and
// unplugging displays would (they last while a client, here the server under test, stays
// connected); and another client writing the EDID of the screen's one output.
class MonitorClient {
public:
    explicit MonitorClient(const Xvfb& xvfb) : xvfb_(xvfb), dpy_(XOpenDisplay(xvfb.display().c_str())) {}
    ~MonitorClient() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    int set(const char* name, int x, int width, bool primary, bool withOutput) {
        const std::string geometry = std::to_string(width) + "/169x800/212+" + std::to_string(x) + "+0";
        return xvfb_.run({"xrandr", "--setmonitor", std::string(primary ? "*" : "") + name, geometry,
                          withOutput ? "screen" : "none"});
    }
    int remove(const char* name) { return xvfb_.run({"xrandr", "--delmonitor", name}); }
    void setEDID(const std::vector<unsigned char>& bytes) {
        XRRScreenResources* res = XRRGetScreenResources(dpy_, DefaultRootWindow(dpy_));
        RROutput out = res && res->noutput > 0 ? res->outputs[0] : 0;
        if (res) XRRFreeScreenResources(res);
        XRRChangeOutputProperty(dpy_, out, XInternAtom(dpy_, "EDID", False), XA_INTEGER, 8, PropModeReplace,
                                bytes.data(), int(bytes.size()));
        XSync(dpy_, False);
    }

private:
    const Xvfb& xvfb_;
    Display* dpy_;
};

std::vector<unsigned char> edid(unsigned char serial) {
    std::vector<unsigned char> e(128, 0);
    const unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(header, header + 8, e.begin());
    e[12] = serial;
    return e;
}

TEST_F(X11ServerTest, RandRMonitorsAreScreensWithThePrimaryFirstAndEDIDIdentities) {
    if (!std::filesystem::exists("/usr/bin/xrandr")) GTEST_SKIP() << "xrandr missing (x11-xserver-utils)";
    MonitorClient user(*xvfb);
    ASSERT_TRUE(user.ok());
    std::vector<std::string> names;
    auto listed = [&](std::vector<std::string> want) {
        return RunLoop::main().runUntil(
            [&] {
                names.clear();
                for (const auto& s : server->screens()) names.push_back(s.localizedName);
                return names == want;
            },
            5.0);
    };
    user.setEDID(edid(1));
    // Left carries the screen's output and its EDID; Right has no output and is the primary.
    ASSERT_EQ(user.set("Left", 0, 640, false, true), 0);
    ASSERT_EQ(user.set("Right", 640, 640, true, false), 0);
    ASSERT_TRUE(listed({"Right", "Left"})) << ::testing::PrintToString(names);
    const auto right = server->screens()[0], left = server->screens()[1];
    EXPECT_EQ(right.frame, (Rect{0, 0, 640, 800}));
    EXPECT_EQ(left.frame, (Rect{-640, 0, 640, 800}));
    EXPECT_FALSE(right.displayUUID);  // no output, no EDID: the name identifies it
    ASSERT_TRUE(left.displayUUID);
    EXPECT_EQ(left.displayUUID->size(), 36u);

    // Unplugging the primary leaves Left, whose identity stays the one its EDID gives.
    ASSERT_EQ(user.remove("Right"), 0);
    ASSERT_TRUE(listed({"Left"})) << ::testing::PrintToString(names);
    EXPECT_EQ(server->screens()[0].displayUUID, left.displayUUID);
    EXPECT_EQ(server->screens()[0].frame, (Rect{0, 0, 640, 800}));

    // Another EDID is another display; bytes that are no EDID give no identity.
    struct Case { std::vector<unsigned char> bytes; bool hasUUID; bool sameAsFirst; };
    const Case cases[] = {{edid(2), true, false}, {edid(1), true, true}, {std::vector<unsigned char>(10, 0xff), false, false},
                          {std::vector<unsigned char>(128, 0x41), false, false}};
    int width = 600;
    for (const auto& c : cases) {
        user.setEDID(c.bytes);
        // Setting the monitor again makes the server read the list again (the output may be in one
        // monitor only, so the old one goes first).
        ASSERT_EQ(user.remove("Left"), 0);
        ASSERT_EQ(user.set("Left", 0, width, false, true), 0);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->screens()[0].frame.width() == width; }, 5.0));
        const auto& uuid = server->screens()[0].displayUUID;
        EXPECT_EQ(uuid.has_value(), c.hasUUID);
        if (c.hasUUID) {
            EXPECT_EQ(uuid == left.displayUUID, c.sameAsFirst);
        }
        width -= 20;
    }

    // Any client names monitors; a name that is not UTF-8 arrives repaired.
    ASSERT_EQ(user.set("Bad\xffName", 640, 640, false, false), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->screens().size() == 2; }, 5.0));
    bool repaired = false;
    for (const auto& s : server->screens()) repaired |= s.localizedName == "Bad\xEF\xBF\xBDName";
    EXPECT_TRUE(repaired);
}

}  // namespace

}  // namespace x11server_test
