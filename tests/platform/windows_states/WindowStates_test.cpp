// Window-manager states on a real desktop (Xvfb with openbox, the test's own connection looking
// on): the desktop layer, full screen and its transitions, keeping on top, the hidden cursor and a managed window's opacity; and what is left without a manager.
#include <gtest/gtest.h>

#include <limits>

#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/OpenboxDesktop.h"

#include <X11/extensions/shape.h>

namespace window_states_test {

using platform::FullScreenTransition;
using platform::Rect;
namespace StyleMask = platform::StyleMask;
namespace WindowLevel = platform::WindowLevel;

constexpr int kScreenHeight = 800;

std::vector<unsigned long> longsProperty(Display* dpy, ::Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, w, property, 0, 64, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
}

// The top-level windows in stacking order, bottom first (for a fixture without openbox's).
std::vector<::Window> stacking(Display* dpy) {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<::Window> out;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
}

class WindowStates : public testsupport::OpenboxDesktop {
protected:
    // The test connection hears the window's mapping and property changes (each ends a wait).
    void watch(::Window w) {
        XSelectInput(peek, w, StructureNotifyMask | PropertyChangeMask);
        XSync(peek, False);
    }
    bool viewable(::Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(peek, w, &a) && a.map_state == IsViewable;
    }
    std::vector<unsigned long> netState(::Window w) { return longsProperty(peek, w, atom("_NET_WM_STATE"), XA_ATOM); }
    bool hasState(::Window w, const char* name) {
        auto s = netState(w);
        return std::find(s.begin(), s.end(), atom(name)) != s.end();
    }
    // Bottom-first position of a window's frame among the top-level windows.
    long stackIndex(::Window w) {
        auto order = rootChildren();
        auto it = std::find(order.begin(), order.end(), topLevel(w));
        return it == order.end() ? -1 : long(it - order.begin());
    }
    // Another program's ordinary window, managed by openbox.
    ::Window otherProgramWindow(int x, int y, int w, int h) {
        ::Window win = XCreateSimpleWindow(peek, DefaultRootWindow(peek), x, y, unsigned(w), unsigned(h), 0, 0, 0xffffff);
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = x, size.y = y, size.width = w, size.height = h;
        XSetWMNormalHints(peek, win, &size);
        watch(win);
        XMapWindow(peek, win);
        XFlush(peek);
        return win;
    }
    std::shared_ptr<platform::Window> stageWindow(Rect frame) {
        auto w = server->makeWindow(frame, {StyleMask::titled | StyleMask::closable | StyleMask::resizable |
                                                StyleMask::miniaturizable,
                                            false, "Lyrics"});
        w->setContentRenderer([](platform::Canvas& c, platform::Size s) { c.fillRect(Rect(0, 0, s.width, s.height), platform::Color::black()); });
        w->makeKeyAndOrderFront();
        return w;
    }
    std::shared_ptr<platform::Window> desktopWindow(Rect frame) {
        auto w = server->makeWindow(frame, {StyleMask::borderless, false, ""});
        w->setLevel(WindowLevel::aboveDesktop);
        w->setOpaque(false);
        w->setBackgroundColor(platform::Color::clear());
        w->setHasShadow(false);
        w->setIgnoresMouseEvents(true);
        w->setContentRenderer([](platform::Canvas& c, platform::Size) {
            c.fillRect(Rect(40, 40, 200, 60), platform::Color::white());
        });
        w->orderFront();
        return w;
    }
    void xdotool(const std::vector<std::string>& args) { ASSERT_EQ(xvfb->xdotool(args), 0); }
};

TEST_F(WindowStates, DesktopWindowIsKeptBelowOrdinaryWindowsTakingNoInput) {
    const ::Window other = otherProgramWindow(100, 100, 400, 300);
    ASSERT_TRUE(waitX([&] { return viewable(other); }));
    auto words = desktopWindow(Rect(0, 0, 1280, 800));
    const ::Window xid = server->xWindow(words->windowNumber());
    watch(xid);
    ASSERT_TRUE(waitX([&] { return viewable(xid) && hasState(xid, "_NET_WM_STATE_BELOW"); }));
    ASSERT_TRUE(windowManagerIdle());

    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(peek, xid, &a));
    EXPECT_FALSE(a.override_redirect);  // the manager's to stack
    EXPECT_EQ(a.depth, 32);
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(hasState(xid, state)) << state;
    // On every workspace (openbox says so by the desktop number alone, not a sticky state).
    auto desktop = longsProperty(peek, xid, atom("_NET_WM_DESKTOP"), XA_CARDINAL);
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(std::uint32_t(desktop[0]), 0xFFFFFFFFu);
    XWMHints* hints = XGetWMHints(peek, xid);
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    int count = -1, ordering = 0;
    XRectangle* input = XShapeGetRectangles(peek, xid, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (input) XFree(input);
    EXPECT_LT(stackIndex(xid), stackIndex(other));

    // Nor does the manager's frame around it (shaped like the words), also once moved and resized.
    const ::Window frame = topLevel(xid);
    ASSERT_NE(frame, xid);
    XShapeSelectInput(peek, frame, ShapeNotifyMask);
    XSelectInput(peek, frame, StructureNotifyMask);
    XSync(peek, False);
    auto frameInputRects = [&] {
        int n = -1, order = 0;
        XRectangle* r = XShapeGetRectangles(peek, frame, ShapeInput, &n, &order);
        if (r) XFree(r);
        return n;
    };
    EXPECT_TRUE(waitX([&] { return frameInputRects() == 0; })) << frameInputRects() << " input rectangles";
    words->setFrame(Rect(100, 100, 900, 500), false);
    ASSERT_TRUE(waitX([&] {
        XWindowAttributes f{};
        return XGetWindowAttributes(peek, frame, &f) && f.width == 900 && f.height == 500;
    }));
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_EQ(frameInputRects(), 0);

    // Brought to the front by us, raised by the other program: still below it.
    words->orderFront();
    XRaiseWindow(peek, topLevel(other));
    XFlush(peek);
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_LT(stackIndex(xid), stackIndex(other));
    // A window shown after it stays above it too.
    const ::Window later = otherProgramWindow(600, 300, 300, 200);
    ASSERT_TRUE(waitX([&] { return viewable(later); }));
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_LT(stackIndex(xid), stackIndex(later));
}

// Two monitors, the focus on another program's window on the right one: a desktop window filling
// the left one is not taken for a full-screen window and lifted over it.
TEST_F(WindowStates, DesktopWindowFillingAMonitorStaysBelowWhileTheFocusIsOnTheOther) {
    ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "*Left", "640/169x800/212+0+0", "screen"}), 0);
    ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "Right", "640/169x800/212+640+0", "none"}), 0);
    ASSERT_TRUE(waitX([&] { return server->screens().size() == 2; }));
    const ::Window other = otherProgramWindow(800, 200, 300, 200);
    ASSERT_TRUE(waitX([&] { return viewable(other); }));
    auto words = desktopWindow(Rect(0, 0, 640, 800));
    const ::Window xid = server->xWindow(words->windowNumber());
    watch(xid);
    ASSERT_TRUE(waitX([&] { return viewable(xid) && hasState(xid, "_NET_WM_STATE_BELOW"); }));
    XSetInputFocus(peek, other, RevertToPointerRoot, CurrentTime);
    XRaiseWindow(peek, topLevel(other));
    XFlush(peek);
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_LT(stackIndex(xid), stackIndex(other));
    // It still fills the monitor, and moves where it is put.
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(peek, xid, &a));
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 800);
    words->setFrame(Rect(640, 0, 640, 800), false);
    ASSERT_TRUE(waitX([&] {
        int x = 0, y = 0;
        ::Window child = 0;
        return XTranslateCoordinates(peek, xid, DefaultRootWindow(peek), 0, 0, &x, &y, &child) && x == 640 && y == 0;
    }));
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_LT(stackIndex(xid), stackIndex(other));
}

TEST_F(WindowStates, FullScreenIsAskedOfTheManagerAndComesBackToItsFrame) {
    auto w = stageWindow(Rect(200, 150, 640, 400));
    const ::Window xid = server->xWindow(w->windowNumber());
    watch(xid);
    ASSERT_TRUE(waitX([&] { return viewable(xid); }));
    ASSERT_TRUE(windowManagerIdle());
    const Rect windowed = w->frame();
    std::vector<FullScreenTransition> steps;
    w->setFullScreenHandler([&](FullScreenTransition t) { steps.push_back(t); });

    w->toggleFullScreen();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), FullScreenTransition::willEnter);
    // The request reads the window's state back at once: a manager quick enough has already
    // answered it. Otherwise it is under way, and a second toggle is ignored.
    if (steps.size() == 1) {
        EXPECT_TRUE(w->isChangingFullScreen());
        w->toggleFullScreen();
    }
    ASSERT_TRUE(waitX([&] { return steps.size() == 2; }));
    EXPECT_EQ(steps.back(), FullScreenTransition::didEnter);
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_EQ(w->frame(), server->screens().front().frame);
    EXPECT_TRUE(hasState(xid, "_NET_WM_STATE_FULLSCREEN"));

    w->toggleFullScreen();
    ASSERT_TRUE(waitX([&] { return steps.size() == 4; }));
    EXPECT_EQ(steps[2], FullScreenTransition::willExit);
    EXPECT_EQ(steps[3], FullScreenTransition::didExit);
    EXPECT_FALSE(w->isFullScreen());
    EXPECT_FALSE(hasState(xid, "_NET_WM_STATE_FULLSCREEN"));
    ASSERT_TRUE(waitX([&] { return w->frame() == windowed; })) << w->frame().size.width;
}

TEST_F(WindowStates, KeptOnTopAboveAnotherProgramsWindowAndItsOpacity) {
    auto w = stageWindow(Rect(200, 150, 640, 400));
    const ::Window xid = server->xWindow(w->windowNumber());
    watch(xid);
    ASSERT_TRUE(waitX([&] { return viewable(xid); }));
    w->setKeepsOnTop(true);
    ASSERT_TRUE(waitX([&] { return hasState(xid, "_NET_WM_STATE_ABOVE"); }));
    const ::Window other = otherProgramWindow(100, 100, 800, 600);
    ASSERT_TRUE(waitX([&] { return viewable(other); }));
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_GT(stackIndex(xid), stackIndex(other));
    w->setKeepsOnTop(false);
    ASSERT_TRUE(waitX([&] { return !hasState(xid, "_NET_WM_STATE_ABOVE"); }));

    // Alpha is the window's opacity property (the compositor applies it), removed at 1.
    w->setAlphaValue(0.5);
    server->sync();
    auto opacity = longsProperty(peek, xid, atom("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL);
    ASSERT_EQ(opacity.size(), 1u);
    EXPECT_NEAR(double(opacity[0]) / 0xffffffffu, 0.5, 1e-6);
    w->setAlphaValue(1);
    server->sync();
    EXPECT_TRUE(longsProperty(peek, xid, atom("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL).empty());
}

TEST_F(WindowStates, TheMinimumSizeIsHintedAndHeldAgainstSmallerResizes) {
    auto w = stageWindow(Rect(200, 150, 640, 400));
    const ::Window xid = server->xWindow(w->windowNumber());
    watch(xid);
    ASSERT_TRUE(waitX([&] { return viewable(xid); }));
    w->setMinSize({480, 300});
    server->sync();
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(peek, xid, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 480);
    EXPECT_EQ(hints.min_height, 300);
    EXPECT_TRUE(hints.flags & USPosition) << "the rest of the hints stay";
    ASSERT_TRUE(windowManagerIdle());

    auto xSize = [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(peek, xid, &a);
        return std::pair{a.width, a.height};
    };
    // Another program (or the user) asks the manager for less: it stops at the minimum.
    const std::string id = std::to_string(xid);
    xdotool({"windowsize", id, "200", "100"});
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_GE(xSize().first, 480);
    EXPECT_GE(xSize().second, 300);
    EXPECT_GE(w->frame().width(), 480);
    EXPECT_GE(w->frame().height(), 300);
    // Larger is granted, so the request did reach the manager.
    xdotool({"windowsize", id, "700", "450"});
    ASSERT_TRUE(waitX([&] { return xSize() == std::pair{700, 450} && w->frame().size == platform::Size(700, 450); }))
        << xSize().first << "x" << xSize().second;

    // Our own resize is held too, before the manager sees it.
    w->setFrame(Rect(200, 400, 100, 80));
    EXPECT_EQ(w->frame(), Rect(200, 180, 480, 300));
    EXPECT_TRUE(waitX([&] { return xSize() == std::pair{480, 300}; })) << xSize().first << "x" << xSize().second;
}

TEST_F(WindowStates, AHiddenCursorComesBackWithTheNextMove) {
    auto w = stageWindow(Rect(200, 150, 640, 400));
    const ::Window xid = server->xWindow(w->windowNumber());
    watch(xid);
    ASSERT_TRUE(waitX([&] { return viewable(xid); }));
    ASSERT_TRUE(windowManagerIdle());
    const Rect before = w->frame();
    int moves = 0;
    w->setEventHandler([&](const platform::Event& e) {
        if (e.type == platform::EventType::mouseMoved) ++moves;
    });
    const int x = int(before.midX()), y = kScreenHeight - int(before.midY());
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    ASSERT_TRUE(waitX([&] { return moves > 0; }));

    // Hidden until the pointer moves over the window again.
    w->hideCursorUntilMouseMoves();
    EXPECT_TRUE(w->isCursorHidden());
    xdotool({"mousemove", std::to_string(x + 3), std::to_string(y + 3)});
    ASSERT_TRUE(waitX([&] { return !w->isCursorHidden(); }));
}

// No window manager: the desktop layer is a lowered override-redirect window, and full screen
// fails after its second on the virtual clock, leaving the window as it was.
class NoWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing";
        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        server = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        platform::WindowServer::install(server);
        peek = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(peek);
    }
    void TearDown() override {
        if (peek) XCloseDisplay(peek);
        platform::WindowServer::install(nullptr);
        server.reset();
        xvfb.reset();
    }
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::shared_ptr<platform::X11WindowServer> server;
    Display* peek = nullptr;
};

TEST_F(NoWindowManager, DesktopWindowIsLoweredAndFullScreenFailsAfterASecond) {
    platform::VirtualTime vt;
    ::Window other = XCreateSimpleWindow(peek, DefaultRootWindow(peek), 0, 0, 300, 300, 0, 0, 0);
    XMapWindow(peek, other);
    XSync(peek, False);
    auto words = server->makeWindow(Rect(0, 0, 1280, 800), {StyleMask::borderless, false, ""});
    words->setLevel(WindowLevel::aboveDesktop);
    words->orderFront();
    vt.runPending();
    server->sync();
    const ::Window xid = server->xWindow(words->windowNumber());
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(peek, xid, &a));
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.map_state, IsViewable);
    auto order = stacking(peek);
    EXPECT_LT(std::find(order.begin(), order.end(), xid) - order.begin(),
              std::find(order.begin(), order.end(), other) - order.begin());

    auto stage = server->makeWindow(Rect(100, 100, 640, 400), {StyleMask::titled | StyleMask::resizable, false, "Lyrics"});
    stage->makeKeyAndOrderFront();
    vt.runPending();
    server->sync();
    const Rect windowed = stage->frame();
    std::vector<FullScreenTransition> steps;
    stage->setFullScreenHandler([&](FullScreenTransition t) { steps.push_back(t); });
    stage->toggleFullScreen();
    vt.advance(0.99);
    server->pump();
    EXPECT_EQ(steps, std::vector<FullScreenTransition>{FullScreenTransition::willEnter});
    vt.advance(0.02);
    EXPECT_EQ(steps, (std::vector<FullScreenTransition>{FullScreenTransition::willEnter, FullScreenTransition::didFailToEnter}));
    EXPECT_FALSE(stage->isFullScreen());
    EXPECT_FALSE(stage->isChangingFullScreen());
    EXPECT_EQ(stage->frame(), windowed);
    // It may be asked again.
    stage->toggleFullScreen();
    EXPECT_TRUE(stage->isChangingFullScreen());
}

// The headless server stands for a manager that agrees at once.
TEST(HeadlessFullScreen, FillsTheScreenAndComesBack) {
    platform::VirtualTime vt;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen(Rect(0, 0, 1440, 900), 1));
    auto w = server->makeWindow(Rect(100, 100, 640, 400), {StyleMask::titled, false, "Lyrics"});
    w->orderFront();
    std::vector<FullScreenTransition> steps;
    w->setFullScreenHandler([&](FullScreenTransition t) { steps.push_back(t); });
    w->toggleFullScreen();
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_EQ(w->frame(), Rect(0, 0, 1440, 900));
    w->toggleFullScreen();
    EXPECT_EQ(w->frame(), Rect(100, 100, 640, 400));
    vt.advance(2);  // the bound on the answer is gone with the answer
    EXPECT_EQ(steps, (std::vector<FullScreenTransition>{FullScreenTransition::willEnter, FullScreenTransition::didEnter,
                                                        FullScreenTransition::willExit, FullScreenTransition::didExit}));
    // Panels are not the manager's to place.
    auto panel = server->makeWindow(Rect(0, 0, 100, 100), {StyleMask::borderless, true, ""});
    panel->toggleFullScreen();
    EXPECT_FALSE(panel->isChangingFullScreen());
}

// Without a manager to ask, the window holds its minimum itself.
TEST(HeadlessMinSize, SmallerFramesGrowFromTheTopLeftCorner) {
    platform::VirtualTime vt;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen(Rect(0, 0, 1440, 900), 1));
    auto w = server->makeWindow(Rect(100, 100, 400, 250), {StyleMask::titled | StyleMask::resizable, false, "Lyrics"});
    w->orderFront();
    int frames = 0;
    w->setFrameHandler([&] { ++frames; });

    // Setting it grows a window already smaller, keeping its top edge (y 350) in place.
    w->setMinSize({480, 300});
    EXPECT_EQ(w->minSize(), platform::Size(480, 300));
    EXPECT_EQ(w->frame(), Rect(100, 50, 480, 300));
    EXPECT_EQ(frames, 1);

    struct Case {
        const char* what;
        Rect asked, given;
    };
    const std::vector<Case> cases{
        {"larger: as asked", Rect(10, 20, 800, 500), Rect(10, 20, 800, 500)},
        {"exactly the minimum", Rect(10, 20, 480, 300), Rect(10, 20, 480, 300)},
        {"too narrow", Rect(10, 20, 200, 500), Rect(10, 20, 480, 500)},
        {"too low", Rect(10, 20, 800, 100), Rect(10, -180, 800, 300)},
        {"both", Rect(10, 20, 1, 1), Rect(10, -279, 480, 300)},
        {"empty", Rect(10, 20, 0, 0), Rect(10, -280, 480, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w->setFrame(c.asked);
        EXPECT_EQ(w->frame(), c.given);
    }

    // An animated move never passes through a smaller size.
    w->setFrame(Rect(0, 0, 900, 600));
    w->setFrame(Rect(0, 0, 100, 100), true, true);
    bool smaller = false;
    w->setFrameHandler([&] { smaller = smaller || w->frame().width() < 480 || w->frame().height() < 300; });
    vt.advance(platform::Window::animationDuration + 0.1);
    EXPECT_FALSE(smaller);
    EXPECT_EQ(w->frame(), Rect(0, -200, 480, 300));

    // Sizes that mean nothing read as no minimum.
    for (platform::Size bad : {platform::Size(0, 0), platform::Size(-5, -5),
                               platform::Size(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity())}) {
        w->setMinSize(bad);
        EXPECT_EQ(w->minSize(), platform::Size(0, 0));
        w->setFrame(Rect(0, 0, 100, 100));
        EXPECT_EQ(w->frame(), Rect(0, 0, 100, 100));
    }
}

}  // namespace window_states_test
