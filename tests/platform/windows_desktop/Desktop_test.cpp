// Our windows among a real desktop's programs on Xvfb: openbox managing the settings-style
// window, xcompmgr compositing, GTK programs on the clipboard, and xdotool playing the user.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>

#include "platform/runtime/RunLoop.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/OpenboxDesktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace desktop_test {

using namespace platform;
using namespace platform::ui;
using namespace testsupport;

namespace {

const std::string kHelper = gtkHelper();
constexpr double kScreenHeight = 800;  // Xvfb's screen: global y = 800 - X y

class Desktop : public OpenboxDesktop {
protected:
    void SetUp() override {
        OpenboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir = std::filesystem::temp_directory_path() / ("vantor-desktop-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        OpenboxDesktop::TearDown();
        if (dir.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Runs the main loop until `done` holds or `seconds` pass.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->displayAll();
            server->sync();
            RunLoop::main().runFor(0.02);
        }
        return true;
    }
    // The test connection hears `mask` events of `w` from now on.
    void watch(::Window w, long mask) {
        XWindowAttributes a{};
        XGetWindowAttributes(peek, w, &a);
        XSelectInput(peek, w, a.your_event_mask | mask);
        XSync(peek, False);
    }
    // Returns once the window manager has handled every request made before: it answers a
    // frame-extents request (handled in turn, like everything else it was sent) on a window of
    // the test's, and the answer's property notification ends the wait.
    bool windowManagerIdle() {
        ::Window probe = XCreateSimpleWindow(peek, DefaultRootWindow(peek), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(peek, probe, PropertyChangeMask);
        const Atom extents = XInternAtom(peek, "_NET_FRAME_EXTENTS", False);
        XEvent req{};
        req.xclient.type = ClientMessage;
        req.xclient.window = probe;
        req.xclient.message_type = XInternAtom(peek, "_NET_REQUEST_FRAME_EXTENTS", False);
        req.xclient.format = 32;
        XSendEvent(peek, DefaultRootWindow(peek), False, SubstructureRedirectMask | SubstructureNotifyMask, &req);
        XFlush(peek);
        const bool answered = waitX([&] {
            for (const auto& ev : seen)
                if (ev.type == PropertyNotify && ev.xproperty.window == probe && ev.xproperty.atom == extents) return true;
            return false;
        });
        XDestroyWindow(peek, probe);
        XSync(peek, False);
        server->sync();
        return answered;
    }
    // Waits on the test's connection alone: our server's events stay unread meanwhile, as in a
    // program too busy to read them.
    bool waitPeekOnly(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            drainPeek();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{ConnectionNumber(peek), POLLIN, 0};
            poll(&p, 1, int(left.count()));
        }
    }
    // WM_STATE as the window manager set it (WithdrawnState when none).
    long wmState(::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom state = XInternAtom(peek, "WM_STATE", False);
        long value = WithdrawnState;
        if (XGetWindowProperty(peek, w, state, 0, 2, False, state, &type, &format, &count, &after, &data) == Success && data &&
            format == 32 && count >= 1)
            value = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
        return value;
    }
    // What the focus is on, for a failure's message.
    std::string focusReport(::Window xid) {
        std::ostringstream out;
        ::Window f = focusWindow();
        out << std::hex << "focus 0x" << f << " (ours 0x" << xid << ", frame 0x" << topLevel(xid) << ")" << std::dec
            << " viewable " << viewable(xid) << " state " << wmState(xid);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(peek, DefaultRootWindow(peek), XInternAtom(peek, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success && data && count == 1)
            out << std::hex << " active 0x" << reinterpret_cast<unsigned long*>(data)[0] << std::dec;
        if (data) XFree(data);
        return out.str();
    }
    bool viewable(::Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(peek, w, &a) && a.map_state == IsViewable;
    }
    void settle(double seconds = 0.15) {
        pumpUntil([] { return false; }, seconds);
    }
    // A program run to its end while our loop keeps answering the X server (it may ask us for
    // the clipboard meanwhile).
    int runPumping(const std::vector<std::string>& argv, double seconds = 60) {
        pid_t pid = spawnChild(argv, environmentWithDisplay(xvfb->display()));
        if (pid < 0) return -1;
        int rc = -1;
        pumpUntil([&] { return (rc = waitExit(pid, std::chrono::milliseconds(0))) >= 0; }, seconds);
        return rc;
    }
    std::string readFile(const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void xdotool(const std::vector<std::string>& args) { ASSERT_EQ(xvfb->xdotool(args), 0); }
    // Moves the pointer to a global point (X's y grows downward from the top).
    void pointerTo(Point global) {
        xdotool({"mousemove", std::to_string(int(global.x)), std::to_string(int(kScreenHeight - global.y))});
    }
    // Presses the left button at X point `from` and carries it along `path` (X points), each
    // step given time to arrive; the button stays down.
    void pressAndCarry(std::pair<int, int> from, const std::vector<std::pair<int, int>>& path, double step) {
        xdotool({"mousemove", std::to_string(from.first), std::to_string(from.second)});
        settle();
        xdotool({"mousedown", "1"});
        settle();
        for (auto [x, y] : path) {
            xdotool({"mousemove", std::to_string(x), std::to_string(y)});
            settle(step);
        }
    }
    std::shared_ptr<platform::Window> settingsWindow(Rect frame, ViewHost::Body body) {
        auto w = server->makeWindow(frame, {StyleMask::titled | StyleMask::closable | StyleMask::resizable |
                                                StyleMask::fullSizeContentView,
                                            false, "Settings"});
        w->setContentHost(std::make_shared<ViewHost>(std::move(body)));
        w->makeKeyAndOrderFront();
        server->activate();
        return w;
    }
    std::shared_ptr<platform::Window> panel(Rect frame, ViewHost::Body body, int level = 27) {
        auto w = server->makeWindow(frame, {StyleMask::nonactivatingPanel, true, "Panel"});
        w->setLevel(level);
        w->setAcceptsFirstMouse(true);
        w->setOpaque(false);  // like the island's panel: clear where nothing is drawn
        w->setBackgroundColor(platform::Color::clear());
        w->setContentHost(std::make_shared<ViewHost>(std::move(body)));
        w->orderFront();
        return w;
    }

    std::filesystem::path dir;
};

}  // namespace

// Each wait below ends on the X event that brings what it waits for (focus, configure and
// client messages reach our server; the test's connection hears the focus too).
TEST_F(Desktop, SettingsWindowIsManagedTakesFocusAndRestoresItsFrame) {
    auto w = settingsWindow({200, 300, 480, 320}, [] { return ColorView(platform::Color::gray()); });
    ::Window xid = server->xWindow(w->windowNumber());
    watch(xid, FocusChangeMask | StructureNotifyMask);
    ASSERT_TRUE(waitX([&] { return focusWindow() == xid; })) << "openbox did not focus the window";
    EXPECT_TRUE(w->isKeyWindow());
    EXPECT_NE(topLevel(xid), xid) << "no window-manager frame around it";
    // Undecorated: the frame is no larger than the window.
    XWindowAttributes frameAttrs;
    XGetWindowAttributes(peek, topLevel(xid), &frameAttrs);
    EXPECT_LE(frameAttrs.height, 320 + 2);

    std::string saved = w->frameDescriptor();
    EXPECT_EQ(saved, "200 300 480 320");
    w->setFrame({50, 50, 300, 200});
    ASSERT_TRUE(waitX([&] { return w->frame().width() == 300; }));
    EXPECT_TRUE(w->setFrameFromDescriptor(saved));
    ASSERT_TRUE(waitX([&] {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(peek, xid, DefaultRootWindow(peek), 0, 0, &x, &y, &child);
        XWindowAttributes a;
        XGetWindowAttributes(peek, xid, &a);
        return x == 200 && y == int(kScreenHeight) - 620 && a.width == 480 && a.height == 320;
    })) << "the window manager did not put the frame back";
    // The window manager's close asks the window to close.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = xid;
    close.xclient.message_type = XInternAtom(peek, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(peek, "WM_DELETE_WINDOW", False));
    XSendEvent(peek, xid, False, NoEventMask, &close);
    XFlush(peek);
    EXPECT_TRUE(waitX([&] { return w->isClosed(); }));
}

namespace {
// A server timestamp for the test: the time of a property change of its own.
unsigned long serverTime(Display* dpy) {
    ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, w, PropertyChangeMask);
    const Atom a = XInternAtom(dpy, "_TEST_TIME", False);
    XChangeProperty(dpy, w, a, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    XWindowEvent(dpy, w, PropertyChangeMask, &ev);
    XDestroyWindow(dpy, w);
    return ev.xproperty.time;
}

std::optional<unsigned long> cardinalProperty(Display* dpy, ::Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 1)
        value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
}
}  // namespace

// The window manager weighs an activation by its time: one without (CurrentTime) may be taken
// for a stale request and leave the focus where it is. Every window shown, one after another,
// gets the focus it asks for, and says when it asked.
TEST_F(Desktop, EveryManagedWindowShownTakesTheFocusAndDatesItsRequest) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const unsigned long before = serverTime(peek);
        auto w = settingsWindow({200.0 + 10 * round, 300, 480, 320}, [] { return ColorView(platform::Color::gray()); });
        ::Window xid = server->xWindow(w->windowNumber());
        watch(xid, FocusChangeMask | StructureNotifyMask);
        ASSERT_TRUE(waitX([&] { return focusWindow() == xid && w->isKeyWindow(); })) << "openbox did not focus the window: " << focusReport(xid);
        const auto userTime = cardinalProperty(peek, xid, "_NET_WM_USER_TIME");
        ASSERT_TRUE(userTime) << "no _NET_WM_USER_TIME";
        EXPECT_GE(*userTime, before);
        EXPECT_LE(*userTime, serverTime(peek));
        w->close();
        ASSERT_TRUE(waitX([&] { return focusWindow() != xid; }));
    }
}

// Ctrl+M iconifies; presenting the window again (a second launch, "Settings…") brings it back
// from the icon and focused, whether it was iconified by us or by the window manager.
TEST_F(Desktop, AnIconifiedWindowComesBackWhenPresented) {
    auto w = settingsWindow({200, 300, 480, 320}, [] { return ColorView(platform::Color::gray()); });
    ::Window xid = server->xWindow(w->windowNumber());
    watch(xid, FocusChangeMask | StructureNotifyMask | PropertyChangeMask);
    ASSERT_TRUE(waitX([&] { return focusWindow() == xid && w->isKeyWindow(); }));
    const std::vector<std::pair<const char*, std::function<void()>>> iconify = {
        {"ours", [&] { w->miniaturize(); }},
        {"the window manager's", [&] { xdotool({"windowminimize", std::to_string(xid)}); }},
    };
    for (const auto& [by, act] : iconify) {
        SCOPED_TRACE(by);
        act();
        ASSERT_TRUE(waitX([&] { return wmState(xid) == IconicState && !viewable(xid) && w->isMiniaturized(); }))
            << "not iconified: state " << wmState(xid);
        EXPECT_FALSE(w->isKeyWindow());
        w->makeKeyAndOrderFront();
        EXPECT_TRUE(waitX([&] { return wmState(xid) == NormalState && viewable(xid) && focusWindow() == xid && w->isKeyWindow(); }))
            << "still iconic: state " << wmState(xid);
        EXPECT_TRUE(w->isKeyWindow());
        EXPECT_FALSE(w->isMiniaturized());
    }
    // Another window ordered front meanwhile does not bring an iconified one back.
    w->miniaturize();
    ASSERT_TRUE(waitX([&] { return wmState(xid) == IconicState; }));
    auto p = panel({600, 300, 100, 100}, [] { return ColorView(platform::Color::red()); });
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_EQ(wmState(xid), IconicState);
}

// The window manager can show and focus a new window before we have read a single event of
// it; the activation asked again on those events, read late, must not bring back a window the
// user iconified meanwhile (a taskbar's minimise right after it appeared).
TEST_F(Desktop, AnActivationAskedAgainLateLeavesAWindowIconifiedMeanwhile) {
    auto w = settingsWindow({200, 300, 480, 320}, [] { return ColorView(platform::Color::gray()); });
    ::Window xid = server->xWindow(w->windowNumber());
    watch(xid, FocusChangeMask | StructureNotifyMask | PropertyChangeMask);
    ASSERT_TRUE(waitPeekOnly([&] { return focusWindow() == xid; })) << "openbox did not focus the window";
    xdotool({"windowminimize", std::to_string(xid)});
    ASSERT_TRUE(waitPeekOnly([&] { return wmState(xid) == IconicState; })) << "not iconified: state " << wmState(xid);
    server->sync();
    server->pump();  // everything since the window was made, read at once
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_EQ(wmState(xid), IconicState) << "brought back from the icon";
    EXPECT_FALSE(viewable(xid));
    EXPECT_TRUE(w->isMiniaturized());
    // Presented again, it comes back and takes the focus.
    w->makeKeyAndOrderFront();
    EXPECT_TRUE(waitX([&] { return wmState(xid) == NormalState && focusWindow() == xid && w->isKeyWindow(); }))
        << focusReport(xid);
}

TEST_F(Desktop, TypingSelectingCopyingAndPastingInFields) {
    std::string name, city;
    auto w = settingsWindow({100, 300, 400, 80}, [&] {
        return VStack(0, {TextField(name, [&](const std::string& t) { name = t; }, {.identifier = "name"}),
                          TextField(city, [&](const std::string& t) { city = t; }, {.identifier = "city"})});
    });
    ::Window xid = server->xWindow(w->windowNumber());
    ASSERT_TRUE(pumpUntil([&] { return focusWindow() == xid; }, 10));
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "15", "Ada Lovelace"});
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "15", "London"});
    ASSERT_TRUE(pumpUntil([&] { return city == "London"; })) << "city: " << city;
    EXPECT_EQ(name, "Ada Lovelace");
    // Select all and copy; another program reads the CLIPBOARD.
    xdotool({"key", "ctrl+a", "ctrl+c"});
    settle();
    auto out = dir / "clip.txt";
    ASSERT_EQ(runPumping({"/usr/bin/python3", kHelper, "read-clipboard", out.string()}), 0);
    EXPECT_EQ(readFile(out), "London");
    // Shift+Ctrl+Left selects a word; it becomes the PRIMARY selection too.
    xdotool({"key", "Tab", "End", "shift+ctrl+Left", "ctrl+x"});
    ASSERT_TRUE(pumpUntil([&] { return name == "Ada "; })) << name;
    // Another program owns the clipboard; Ctrl+V pastes its text.
    auto flag = dir / "ready";
    pid_t gtk = spawnChild({"/usr/bin/python3", kHelper, "own-clipboard", "from GTK", flag.string()},
                           environmentWithDisplay(xvfb->display()));
    ASSERT_GT(gtk, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(flag); }, 60));
    auto general = server->pasteboard(PasteboardName::general);
    ASSERT_TRUE(pumpUntil([&] { return general->string() == "from GTK"; }));
    xdotool({"key", "ctrl+v"});
    EXPECT_TRUE(pumpUntil([&] { return name == "Ada from GTK"; })) << name;
    kill(gtk, SIGTERM);
    waitExit(gtk, std::chrono::seconds(5));
}

TEST_F(Desktop, ContextMenuOpensOnRightClickAndRunsTheChosenItem) {
    std::string chosen;
    auto menu = std::make_shared<Menu>();
    menu->addItem(MenuItem::make("Copy", [&] { chosen = "Copy"; }, "c"));
    menu->addItem(MenuItem::make("Reveal in Files", [&] { chosen = "Reveal"; }));
    auto p = panel({300, 300, 200, 100}, [&] { return ColorView(platform::Color(0.3, 0.3, 0.3)).contextMenu([&] { return menu; }); });
    settle();
    pointerTo({350, 350});
    xdotool({"click", "3"});
    ASSERT_TRUE(pumpUntil([&] { return server->openMenuWindow() != nullptr; }));
    auto mw = server->openMenuWindow();
    auto row = mw->contentHost()->find("menu.Reveal in Files");
    ASSERT_TRUE(row);
    settle();
    pointerTo({mw->frame().minX() + row->frame.midX(), mw->frame().maxY() - row->frame.midY()});
    xdotool({"click", "1"});
    EXPECT_TRUE(pumpUntil([&] { return chosen == "Reveal"; }));
    EXPECT_FALSE(server->openMenu());
}

TEST_F(Desktop, PopoverClosesOnEscapeAndTooltipAppearsAfterTheDelay) {
    bool shown = false;
    auto w = settingsWindow({100, 200, 400, 300}, [&] {
        return VStack(0, {Button("Details", [&] { shown = true; })
                              .popover(shown, [&] { shown = false; }, [] { return Text("More about it"); })
                              .frame(120, 40),
                          ColorView(platform::Color::gray()).frame(200, 100).help("Opens the settings").accessibilityIdentifier("tip")});
    });
    ::Window xid = server->xWindow(w->windowNumber());
    ASSERT_TRUE(pumpUntil([&] { return focusWindow() == xid; }, 10));
    Rect button = w->contentHost()->findText("Details")->frame;
    pointerTo({100 + button.midX(), 500 - button.midY()});
    xdotool({"click", "1"});
    w->contentHost()->setNeedsLayout();  // `shown` is a plain flag in this test
    ASSERT_TRUE(pumpUntil([&] { return server->popoverWindows().size() == 1; }));
    ::Window pop = server->xWindow(server->popoverWindows()[0]->windowNumber());
    XWindowAttributes a;
    ASSERT_TRUE(pumpUntil([&] { return XGetWindowAttributes(peek, pop, &a) && a.map_state == IsViewable; }));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(pumpUntil([&] { return server->popoverWindows().empty(); }));
    EXPECT_FALSE(shown);

    // The tooltip waits out its delay, then shows.
    Rect tipView = w->contentHost()->find("tip")->frame;
    pointerTo({100 + tipView.midX(), 500 - tipView.midY()});
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return server->tooltipWindow() != nullptr; }, 3));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, ViewHost::kTooltipDelay - 0.1);
    EXPECT_EQ(server->tooltipText(), "Opens the settings");
    ::Window tip = server->xWindow(server->tooltipWindow()->windowNumber());
    EXPECT_TRUE(pumpUntil([&] { return XGetWindowAttributes(peek, tip, &a) && a.map_state == IsViewable; }));

    // The popover open again and the tooltip shown: Ctrl+W closes the window, and both go with it
    // rather than stay on the desktop where nothing could close them.
    pointerTo({100 + button.midX(), 500 - button.midY()});
    xdotool({"click", "1"});
    w->contentHost()->setNeedsLayout();
    ASSERT_TRUE(pumpUntil([&] { return server->popoverWindows().size() == 1; }));
    pop = server->xWindow(server->popoverWindows()[0]->windowNumber());
    pointerTo({100 + tipView.midX(), 500 - tipView.midY()});
    ASSERT_TRUE(pumpUntil([&] { return server->tooltipWindow() != nullptr; }, 3));
    tip = server->xWindow(server->tooltipWindow()->windowNumber());
    watch(pop, StructureNotifyMask);
    watch(tip, StructureNotifyMask);
    ASSERT_TRUE(waitX([&] { return viewable(pop) && viewable(tip); }));
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(waitX([&] { return w->isClosed() && !viewable(pop) && !viewable(tip); }));
    EXPECT_TRUE(server->popoverWindows().empty());
    EXPECT_FALSE(server->tooltipWindow());
    EXPECT_FALSE(shown);
}

TEST_F(Desktop, CursorChangesOverAFieldAndABorder) {
    std::string text;
    auto p = panel({300, 300, 300, 60}, [&] {
        return HStack(0, {TextField(text, [&](const std::string& t) { text = t; }).frame(200, 60),
                          ColorView(platform::Color::gray()).frame(100, 60).cursor(ui::Cursor::resizeLeftRight)})
            .background(platform::Color::white());  // a clear panel is shaped to what it draws
    });
    settle();
    auto cursorName = [&] {
        XFixesCursorImage* img = XFixesGetCursorImage(peek);
        std::string name = img && img->name ? img->name : "";
        if (img) XFree(img);
        return name;
    };
    pointerTo({350, 330});
    EXPECT_TRUE(pumpUntil([&] { return cursorName() == "xterm"; })) << cursorName();
    pointerTo({550, 330});
    EXPECT_TRUE(pumpUntil([&] { return cursorName() == "sb_h_double_arrow"; })) << cursorName();
}

TEST_F(Desktop, WheelNotchesReachAScrollViewAndAPager) {
    int pages = 0;
    auto p = panel({300, 200, 300, 200}, [&] {
        std::vector<View> rows;
        for (int i = 0; i < 30; ++i) rows.push_back(Text("Row " + std::to_string(i)).frame(Frame{.height = 20}).accessibilityIdentifier("row" + std::to_string(i)));
        return HStack(0, {ScrollView(VStack(0, rows)).frame(150, 200).background(platform::Color::white()),
                          ColorView(platform::Color::gray()).frame(150, 200).onScrollWheel([&](const ScrollEvent& e) {
                              if (e.deltaY != 0) ++pages;
                          })});
    });
    settle();
    double top = p->contentHost()->find("row0")->frame.minY();
    pointerTo({370, 300});
    xdotool({"click", "--repeat", "3", "5"});
    xdotool({"click", "4"});
    EXPECT_TRUE(pumpUntil([&] { return p->contentHost()->find("row0")->frame.minY() != top; }));
    pointerTo({520, 300});
    xdotool({"click", "--repeat", "2", "5"});
    EXPECT_TRUE(pumpUntil([&] { return pages == 2; })) << pages;
}

namespace {
// Reads the screenshot's pixel at a global point.
std::uint32_t pixelAt(const Shot& s, Point global) { return s.at(int(global.x), int(kScreenHeight - global.y)); }
bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24) return false;
    return true;
}
}  // namespace

// The status menu by keys: it opens from its icon, which never takes the focus, and still hears
// the keys (typed into the focused settings window, they would reach that instead).
TEST_F(Desktop, TheStatusMenuRunsTheRowChosenByKeys) {
    std::string typedInto;
    auto w = settingsWindow({200, 200, 300, 200}, [] { return ColorView(platform::Color(0.9, 0.9, 0.9)); });
    w->setEventHandler([&](const Event& e) {
        if (e.type == EventType::keyDown) typedInto += "k";
    });
    ASSERT_TRUE(pumpUntil([&] { return w->isKeyWindow(); }));
    std::vector<std::string> ran;
    auto item = server->makeStatusItem();
    item->menu = std::make_shared<Menu>();
    item->menu->menuNeedsUpdate = [&](Menu& m) {
        m.removeAllItems();
        auto title = MenuItem::make("Nothing playing");
        title->isEnabled = false;
        m.addItem(title);
        m.addItem(MenuItem::separator());
        m.addItem(MenuItem::make("Play", [&] { ran.push_back("Play"); }));
        m.addItem(MenuItem::make("Next Track", [&] { ran.push_back("Next Track"); }));
        m.addItem(MenuItem::make("Settings\u2026", [&] { ran.push_back("Settings"); }, ","));
    };
    settle();
    const Rect screen = server->screens().front().frame;
    pointerTo({screen.maxX() - 28 + 12, screen.maxY() - 12});
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return server->openMenuWindow() != nullptr; }));
    settle();
    xdotool({"key", "Down", "Down"});
    ASSERT_TRUE(pumpUntil([&] { return server->litMenuRow() == "Next Track"; })) << server->litMenuRow();
    {
        // What the user sees: the lit row in the highlight colour, the row above it not.
        settle();
        auto shot = screenshot(*xvfb, dir / "status-menu-by-keys.xwd");
        ASSERT_TRUE(shot);
        auto mw = server->openMenuWindow();
        auto at = [&](const std::string& title) {
            auto r = mw->contentHost()->find("menu." + title);
            EXPECT_TRUE(r) << title;
            return r ? Point{mw->frame().minX() + r->frame.minX() + 4, mw->frame().maxY() - r->frame.midY()} : Point{};
        };
        EXPECT_TRUE(near(pixelAt(*shot, at("Next Track")), 0x3675e3)) << std::hex << pixelAt(*shot, at("Next Track"));
        EXPECT_FALSE(near(pixelAt(*shot, at("Play")), 0x3675e3));
    }
    xdotool({"key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"Next Track"}));
    EXPECT_FALSE(server->openMenu());
    EXPECT_EQ(typedInto, "");
    // The keyboard is given back: the next key reaches the focused window.
    xdotool({"key", "a"});
    EXPECT_TRUE(pumpUntil([&] { return typedInto == "k"; }));
    server->removeStatusItem(item);
}

// Without a compositor the shape shows every pixel in it opaque: a faint shadow stays out of it.
TEST_F(Desktop, FaintPixelsStayOutOfAPanelsShape) {
    auto p = panel({400, 400, 200, 100}, [] {
        return ZStack({ColorView(Color::black().opacity(0.3)), ColorView(Color::white()).frame(100, 100, Alignment::topLeading())},
                      Alignment::topLeading())
            .frame(200, 100, Alignment::topLeading());
    });
    settle(0.3);
    ASSERT_FALSE(server->hasCompositor());
    ::Window xid = server->xWindow(p->windowNumber());
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(peek, xid, ShapeBounding, &count, &ordering);
    auto in = [&](int x, int y) {
        for (int i = 0; i < count; ++i)
            if (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height) return true;
        return false;
    };
    EXPECT_TRUE(in(50, 50));
    EXPECT_FALSE(in(150, 50));
    if (r) XFree(r);
}

// The window's shape says what is cut away without a compositor; the screenshots (the composed
// screen) say what shows: the outline drawn, the desktop through the clear part either way.
TEST_F(Desktop, TransparentPanelsShowOnlyTheirOutlineWithAndWithoutACompositor) {
    bool small = false;
    auto p = panel({400, 400, 200, 100}, [&] {
        return RoundedRectangle(small ? 10 : 40).fill(platform::Color::white()).frame(small ? 100 : 200, 100, Alignment::topLeading());
    });
    settle(0.3);
    EXPECT_FALSE(server->hasCompositor());
    ::Window xid = server->xWindow(p->windowNumber());
    auto inShape = [&](int x, int y) {
        int count = 0, ordering = 0;
        XRectangle* r = XShapeGetRectangles(peek, xid, ShapeBounding, &count, &ordering);
        bool in = false;
        for (int i = 0; i < count; ++i) in = in || (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height);
        if (r) XFree(r);
        return in;
    };
    EXPECT_FALSE(inShape(2, 2));  // a clear corner
    EXPECT_TRUE(inShape(100, 50));
    EXPECT_TRUE(inShape(60, 0));  // the top edge, past the corner's curve
    // The outline changes: the shape follows.
    small = true;
    p->contentHost()->setNeedsLayout();
    settle(0.3);
    EXPECT_FALSE(inShape(150, 50));
    EXPECT_TRUE(inShape(50, 50));
    auto shot = screenshot(*xvfb, dir / "plain.xwd");
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near(pixelAt(*shot, {450, 450}), 0xffffff));
    EXPECT_EQ(pixelAt(*shot, {550, 450}), pixelAt(*shot, {300, 450}));  // clear: the desktop

    // Under a compositor the panel is a whole ARGB window again. Each change is announced once.
    int announced = 0;
    auto announcements = NotificationCenter::defaultCenter().addObserver(
        compositorDidChangeNotification, {}, [&](const Notification&) { ++announced; });
    compositor = std::make_unique<Compositor>(*xvfb);
    if (!compositor->ok()) GTEST_SKIP() << "xcompmgr did not start";
    ASSERT_TRUE(pumpUntil([&] { return server->hasCompositor(); }));
    EXPECT_EQ(announced, 1);
    settle(0.3);
    int shaped = 1, xb = 0, yb = 0, xc = 0, yc = 0, clipShaped = 0;
    unsigned wb = 0, hb = 0, wc = 0, hc = 0;
    XShapeQueryExtents(peek, xid, &shaped, &xb, &yb, &wb, &hb, &clipShaped, &xc, &yc, &wc, &hc);
    EXPECT_FALSE(shaped);
    XWindowAttributes a;
    XGetWindowAttributes(peek, xid, &a);
    EXPECT_EQ(a.depth, 32);
    shot = screenshot(*xvfb, dir / "composited.xwd");
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near(pixelAt(*shot, {450, 450}), 0xffffff));
    EXPECT_EQ(pixelAt(*shot, {550, 450}), pixelAt(*shot, {300, 450}));
    // The compositor going away brings the shape back.
    compositor.reset();
    ASSERT_TRUE(pumpUntil([&] { return !server->hasCompositor(); }));
    EXPECT_EQ(announced, 2);
    settle(0.3);
    EXPECT_FALSE(inShape(150, 50));
}

namespace {
bool shaped(Display* dpy, ::Window w) {
    int bounding = 0, xb = 0, yb = 0, xc = 0, yc = 0, clip = 0;
    unsigned wb = 0, hb = 0, wc = 0, hc = 0;
    return XShapeQueryExtents(dpy, w, &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc) && bounding;
}
bool inBoundingShape(Display* dpy, ::Window w, int x, int y) {
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(dpy, w, ShapeBounding, &count, &ordering);
    bool in = false;
    for (int i = 0; i < count; ++i) in = in || (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height);
    if (r) XFree(r);
    return in;
}
}  // namespace

// The settings window draws rounded corners on a clear window. Without a compositor its clear
// pixels would show black: the window is shaped to what it draws, as the island's panel is, and
// the window manager's frame follows the shape. Under a compositor it is a whole ARGB window.
TEST_F(Desktop, ARoundedManagedWindowShowsTheDesktopAtItsCornersWithAndWithoutACompositor) {
    const Rect frame{300, 200, 400, 300};
    const Point corner{frame.minX() + 1, frame.maxY() - 1}, inside{frame.midX(), frame.midY()};
    // A blue desktop: black corners would not tell from Xvfb's black one.
    XSetWindowBackground(peek, DefaultRootWindow(peek), 0x2050a0);
    XClearWindow(peek, DefaultRootWindow(peek));
    XSync(peek, False);
    auto w = server->makeWindow(frame, {StyleMask::titled | StyleMask::closable | StyleMask::fullSizeContentView, false, "Settings"});
    w->setOpaque(false);
    w->setBackgroundColor(platform::Color::clear());
    w->setContentHost(std::make_shared<ViewHost>([] { return RoundedRectangle(24).fill(platform::Color::gray()); }));
    w->makeKeyAndOrderFront();
    ::Window xid = server->xWindow(w->windowNumber());
    watch(xid, FocusChangeMask | StructureNotifyMask);
    ASSERT_TRUE(waitX([&] { return focusWindow() == xid && shaped(peek, xid); })) << "not focused, or not shaped";
    EXPECT_FALSE(inBoundingShape(peek, xid, 1, 1));
    EXPECT_FALSE(inBoundingShape(peek, xid, 398, 298));
    EXPECT_TRUE(inBoundingShape(peek, xid, 200, 150));
    EXPECT_TRUE(inBoundingShape(peek, xid, 200, 0));  // the top edge between the corners
    ASSERT_TRUE(windowManagerIdle());
    const auto kept = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output";  // to be looked at
    std::filesystem::create_directories(kept);
    auto plain = screenshot(*xvfb, kept / "desktop-rounded-window-plain.xwd");
    ASSERT_TRUE(plain);
    EXPECT_EQ(pixelAt(*plain, corner), 0x2050a0u) << "the corner is not the desktop";
    EXPECT_TRUE(near(pixelAt(*plain, inside), 0x808080)) << std::hex << pixelAt(*plain, inside);

    compositor = std::make_unique<Compositor>(*xvfb);
    if (!compositor->ok()) GTEST_SKIP() << "xcompmgr did not start";
    ASSERT_TRUE(waitX([&] { return server->hasCompositor() && !shaped(peek, xid); }));
    XWindowAttributes a;
    XGetWindowAttributes(peek, xid, &a);
    EXPECT_EQ(a.depth, 32);
    // The compositor paints in its own time, and under load a first picture may still show the
    // window as it was before it turned translucent: the screen is read until it shows the window
    // and its corners settle.
    std::optional<Shot> composited;
    ASSERT_TRUE(pumpUntil([&] {
        composited = screenshot(*xvfb, kept / "desktop-rounded-window-composited.xwd");
        return composited && near(pixelAt(*composited, inside), 0x808080) &&
               pixelAt(*composited, corner) == pixelAt(*composited, {frame.minX() - 3, corner.y});
    }));
    // The desktop just beside the window (a compositor paints the bare root its own grey).
    EXPECT_EQ(pixelAt(*composited, corner), pixelAt(*composited, {frame.minX() - 3, corner.y})) << "the corner is not the desktop";
}

// Waits on events, not on time: the frame's mapping and each restacking are seen on the root
// window, the focus on the window; "stays on top" is checked once the window manager has handled
// everything it was asked (its answer to a request sent last) and our server has answered that.
TEST_F(Desktop, AManagedWindowRaisedOverAPanelLeavesThePanelOnTop) {
    watch(DefaultRootWindow(peek), SubstructureNotifyMask);
    auto p = panel({300, 300, 200, 100}, [] { return ColorView(platform::Color::red()); });
    ::Window panelXid = server->xWindow(p->windowNumber());
    auto w = settingsWindow({250, 250, 400, 300}, [] { return ColorView(platform::Color::gray()); });
    ::Window xid = server->xWindow(w->windowNumber());
    watch(xid, FocusChangeMask | StructureNotifyMask);
    ASSERT_TRUE(waitX([&] { return topLevel(xid) != xid; })) << "openbox did not frame the window";
    ::Window frame = topLevel(xid);
    auto panelAbove = [&] {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        XQueryTree(peek, DefaultRootWindow(peek), &root, &parent, &kids, &n);
        int panelAt = -1, frameAt = -1;
        for (unsigned i = 0; i < n; ++i) {
            if (kids[i] == panelXid) panelAt = int(i);
            if (kids[i] == frame) frameAt = int(i);
        }
        if (kids) XFree(kids);
        return panelAt > frameAt && frameAt >= 0;
    };
    ASSERT_TRUE(waitX([&] {
        for (const auto& ev : seen)
            if (ev.type == MapNotify && ev.xmap.window == frame) return true;
        return false;
    })) << "the frame was never mapped";
    ASSERT_TRUE(waitX([&] { return focusWindow() == xid; })) << "openbox did not focus the window";
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_TRUE(waitX(panelAbove));
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_TRUE(waitX(panelAbove)) << "the panel went under the window again";
    // Raised and activated through the window manager: it stays under the panel.
    xdotool({"windowraise", std::to_string(frame)});
    xdotool({"windowactivate", std::to_string(xid)});
    ASSERT_TRUE(waitX([&] { return focusWindow() == xid; }));
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_TRUE(waitX(panelAbove));
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_TRUE(waitX(panelAbove)) << "the panel went under the window again";
}

TEST_F(Desktop, FilesAndImagesDroppedFromAGtkProgramAreChecked) {
    std::optional<DragItem> dropped;
    std::vector<bool> hover;
    DropTarget target;
    target.kinds = DropKind::files | DropKind::image;
    target.onTargeted = [&](bool t) { hover.push_back(t); };
    target.onDrop = [&](const DragItem& item, Point) {
        dropped = item;
        return true;
    };
    auto p = panel({600, 300, 200, 150}, [&] { return ColorView(platform::Color::gray()).onDrop(target); });
    settle();
    // A GTK window offering `offer` at X 100,100: pressed, moved past its drag threshold, carried
    // onto our panel and let go.
    auto dragIn = [&](const std::string& offer) {
        dropped.reset();
        hover.clear();
        auto flag = dir / ("source-ready-" + std::to_string(offer.size()));
        pid_t gtk = spawnChild({"/usr/bin/python3", kHelper, "drag-source", "100", "100", offer, flag.string()},
                               environmentWithDisplay(xvfb->display()));
        ASSERT_GT(gtk, 0);
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(flag); }, 60));
        settle(0.3);
        pressAndCarry({160, 160}, {{175, 175}, {200, 200}, {400, 300}, {650, 420}, {690, 430}, {700, 430}}, 0.1);
        EXPECT_TRUE(pumpUntil([&] { return !hover.empty() && hover.back(); }, 3)) << "the panel saw no drag";
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(pumpUntil([&] { return dropped.has_value(); }, 5));
        kill(gtk, SIGTERM);
        waitExit(gtk, std::chrono::seconds(5));
    };
    auto count = server->pasteboard(PasteboardName::drag)->changeCount();
    dragIn("file:///tmp/a%20b.txt\nfile://elsewhere.example/etc/passwd\nfile:///tmp/bad%zz\n"
           "file:///tmp/nul%00x\nfile:///tmp/ok.png");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->filePaths, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/ok.png"}));
    EXPECT_GT(server->pasteboard(PasteboardName::drag)->changeCount(), count);
    // An image (GTK offers it as image/png among others).
    dragIn("image");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->image);
    EXPECT_EQ(dropped->image->width(), 20);
    EXPECT_EQ(dropped->image->height(), 10);
    EXPECT_NEAR(dropped->image->pixel(3, 3).g, 1.0, 0.02);
    EXPECT_TRUE(server->pasteboard(PasteboardName::drag)->image());
}

TEST_F(Desktop, DragsOutOfOurWindowAreTakenByAGtkProgram) {
    auto cover = dir / "cover.png";
    DragItem item;
    item.filePaths = {cover.string()};
    item.preview = platform::Image::filled(40, 40, platform::Color::red());
    auto p = panel({300, 300, 200, 150}, [&] { return ColorView(platform::Color::gray()).onDrag([&] { return std::optional(item); }); });
    settle();
    auto out = dir / "dropped.txt";
    auto flag = dir / "target-ready";
    pid_t gtk = spawnChild({"/usr/bin/python3", kHelper, "drop-target", "100", "100", out.string(), flag.string()},
                           environmentWithDisplay(xvfb->display()));
    ASSERT_GT(gtk, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(flag); }, 60));
    settle(0.3);
    // Presses on our panel, moves past the tap slop, travels onto the GTK window, lets go.
    auto dragOut = [&] {
        std::filesystem::remove(out);
        pressAndCarry({400, 425}, {{390, 420}, {370, 400}, {300, 300}, {200, 200}, {165, 165}, {160, 160}}, 0.05);
        EXPECT_TRUE(server->isDragging());
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(pumpUntil([&] { return !readFile(out).empty(); }, 5)) << "the GTK program took nothing";
        EXPECT_FALSE(server->isDragging());
        return readFile(out);
    };
    auto count = server->pasteboard(PasteboardName::drag)->changeCount();
    EXPECT_EQ(dragOut(), "file://" + cover.string());
    EXPECT_GT(server->pasteboard(PasteboardName::drag)->changeCount(), count);
    // An image alone travels as PNG.
    item.filePaths.clear();
    item.image = platform::Image::filled(24, 16, platform::Color::blue());
    EXPECT_EQ(dragOut(), "image 24x16");
    kill(gtk, SIGTERM);
    waitExit(gtk, std::chrono::seconds(5));

    // Over another window of ours the drop goes straight to its view.
    std::optional<DragItem> taken;
    DropTarget target;
    target.kinds = std::uint32_t(DropKind::image);
    target.onDrop = [&](const DragItem& i, Point) {
        taken = i;
        return true;
    };
    auto other = panel({600, 300, 150, 150}, [&] { return ColorView(platform::Color::gray()).onDrop(target); });
    settle();
    pressAndCarry({400, 425}, {{410, 425}, {450, 425}, {550, 425}, {640, 425}, {660, 425}}, 0.05);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(pumpUntil([&] { return taken.has_value(); }, 3));
    EXPECT_EQ(taken->image, item.image);
    EXPECT_FALSE(server->isDragging());
}

TEST_F(Desktop, ImagesGoBothWaysThroughTheClipboard) {
    auto general = server->pasteboard(PasteboardName::general);
    general->writeImage(platform::Image::filled(30, 20, platform::Color::green()));
    auto out = dir / "image.txt";
    ASSERT_EQ(runPumping({"/usr/bin/python3", kHelper, "read-image", out.string()}), 0);
    EXPECT_EQ(readFile(out), "image 30x20");
    auto flag = dir / "ready";
    pid_t gtk = spawnChild({"/usr/bin/python3", kHelper, "own-image", "12", "9", flag.string()}, environmentWithDisplay(xvfb->display()));
    ASSERT_GT(gtk, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(flag); }, 60));
    ImageRef got;
    ASSERT_TRUE(pumpUntil([&] { return (got = general->image()) != nullptr; }));
    EXPECT_EQ(got->width(), 12);
    EXPECT_EQ(got->height(), 9);
    EXPECT_NEAR(got->pixel(5, 5).r, 1.0, 0.02);
    kill(gtk, SIGTERM);
    waitExit(gtk, std::chrono::seconds(5));
}

TEST_F(Desktop, ATypedItemIsServedAsWrittenUnderEachOfItsTypes) {
    auto general = server->pasteboard(PasteboardName::general);
    const auto png = platform::encodePNG(*platform::Image::filled(30, 20, platform::Color::green()));
    const std::string tiff(5000, 'T');  // served as bytes, whatever they hold
    general->writeString("before");
    ASSERT_TRUE(general->writeData({{"image/png", std::string(png.begin(), png.end())}, {"image/tiff", tiff}}));
    EXPECT_EQ(general->string(), "");
    auto out = dir / "types.txt";
    ASSERT_EQ(runPumping({"/usr/bin/python3", kHelper, "read-types", out.string()}), 0);
    const auto types = readFile(out);
    EXPECT_NE(types.find("image/png " + std::to_string(png.size())), std::string::npos) << types;
    EXPECT_NE(types.find("image/tiff 5000"), std::string::npos) << types;
    ASSERT_EQ(runPumping({"/usr/bin/python3", kHelper, "read-image", out.string()}), 0);
    EXPECT_EQ(readFile(out), "image 30x20");
    // Our own reading of what we serve.
    EXPECT_EQ(general->data("image/tiff"), tiff);
    const auto listed = general->types();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "image/tiff"), listed.end());
}

// Xvfb's devices have no scroll valuators, so the precise path plays a touchpad's recorded
// XInput2 motions into the live server, on our real window; the notched path is XTest's.
TEST_F(Desktop, PreciseScrollingThroughXInput2AndNotchesThroughXTestAreEachCountedOnce) {
    ASSERT_TRUE(server->usesXInput2());
    std::vector<Event> pager;
    auto p = panel({300, 200, 300, 200}, [&] {
        std::vector<View> rows;
        for (int i = 0; i < 30; ++i) rows.push_back(Text("Row " + std::to_string(i)).frame(Frame{.height = 20}).accessibilityIdentifier("row" + std::to_string(i)));
        return HStack(0, {ScrollView(VStack(0, rows)).frame(150, 200).background(platform::Color::white()),
                          ColorView(platform::Color::gray()).frame(150, 200)});
    });
    p->setEventHandler([&](const Event& e) {
        if (e.type == EventType::scrollWheel && e.locationInWindow.x > 150) pager.push_back(e);
    });
    settle();
    ::Window xid = server->xWindow(p->windowNumber());

    // A two-finger swipe (vertical valuator 3, 15 per notch) over the scroll view, then the pager.
    constexpr int kTouchpad = 77;
    server->setScrollValuators(kTouchpad, {{2, 15, true}, {3, 15, false}});
    double value = 1000;  // the valuator's absolute value: it carries on from swipe to swipe
    auto swipe = [&](int x, unsigned long start) {
        X11WindowServer::DeviceEvent d;
        d.sourceDevice = kTouchpad;
        d.window = xid;
        d.rootX = x, d.rootY = 500;
        for (int i = 0; i < 5; ++i) {
            d.time = start + unsigned(i) * 12;
            d.valuators = {{3, value}};
            value += 9;
            server->handleDeviceEvent(d);
        }
        // The server's own wheel presses made up from that motion are not counted again.
        X11WindowServer::DeviceEvent emulated = d;
        emulated.kind = X11WindowServer::DeviceEvent::buttonPress;
        emulated.button = 5;
        emulated.emulated = true;
        server->handleDeviceEvent(emulated);
    };
    double top = p->contentHost()->find("row0")->frame.minY();
    swipe(370, 10000);
    EXPECT_TRUE(pumpUntil([&] { return p->contentHost()->find("row0")->frame.minY() < top; }));
    swipe(520, 20000);
    ASSERT_TRUE(pumpUntil([&] { return !pager.empty() && pager.back().phase == EventPhase::ended; }, 2))
        << pager.size() << " " << (pager.empty() ? -1 : int(pager.back().phase));
    ASSERT_EQ(pager.size(), 6u);  // began, four changes, ended
    EXPECT_EQ(pager[0].phase, EventPhase::began);
    EXPECT_EQ(pager[3].phase, EventPhase::changed);
    for (const auto& e : pager) EXPECT_TRUE(e.hasPreciseScrollingDeltas);
    EXPECT_DOUBLE_EQ(pager[1].scrollingDeltaY, -6);  // 9 / 15 of a 10-point notch, toward the end

    // A notched wheel through XTest: one line per notch, no phase.
    pager.clear();
    pointerTo({520, 300});
    xdotool({"click", "--repeat", "2", "5"});
    ASSERT_TRUE(pumpUntil([&] { return pager.size() == 2; })) << pager.size();
    settle();
    EXPECT_EQ(pager.size(), 2u);
    EXPECT_FALSE(pager[0].hasPreciseScrollingDeltas);
    EXPECT_EQ(pager[0].phase, EventPhase::none);
    EXPECT_EQ(pager[0].scrollingDeltaY, -1);
}

TEST_F(Desktop, ADragStartedAnywhereChangesTheDragPasteboardAndOffersItsFiles) {
    // No window of ours under the drag: the island learns of it from XdndSelection's new owner.
    auto p = panel({600, 300, 200, 150}, [] { return ColorView(platform::Color::gray()); });
    p->setIgnoresMouseEvents(true);
    settle();
    auto flag = dir / "source-ready";
    pid_t gtk = spawnChild({"/usr/bin/python3", kHelper, "drag-source", "100", "100", "file:///tmp/ok.png", flag.string()},
                           environmentWithDisplay(xvfb->display()));
    ASSERT_GT(gtk, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(flag); }, 60));
    settle(0.3);
    auto drag = server->pasteboard(PasteboardName::drag);
    const auto count = drag->changeCount();
    EXPECT_FALSE(drag->holdsFiles());
    xdotool({"mousemove", "160", "160"});
    settle();
    xdotool({"mousedown", "1"});
    settle();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{175, 175}, {200, 200}, {260, 240}}) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        settle(0.1);
    }
    EXPECT_TRUE(pumpUntil([&] { return drag->changeCount() > count; }, 3)) << "no XdndSelection owner change seen";
    EXPECT_TRUE(drag->holdsFiles());
    xdotool({"mouseup", "1"});
    settle(0.3);
    kill(gtk, SIGTERM);
    waitExit(gtk, std::chrono::seconds(5));
}

TEST_F(Desktop, AnotherProgramsDragIsFollowedOverOurPanelAndDropsOnceItOpensToIt) {
    // As the island does: click-through until a file drag comes near, then open to it. The source
    // holds the pointer, so X sends us no motion over our own panel; the samples must go on.
    std::optional<DragItem> dropped;
    bool targeted = false;
    DropTarget target;
    target.kinds = std::uint32_t(DropKind::files);
    target.onTargeted = [&](bool t) { targeted = targeted || t; };
    target.onDrop = [&](const DragItem& item, Point) {
        dropped = item;
        return true;
    };
    const Rect frame{600, 300, 200, 150};
    auto p = panel(frame, [&] { return ColorView(platform::Color::gray()).onDrop(target); });
    p->setIgnoresMouseEvents(true);
    std::vector<Point> over;  // drag samples inside the panel
    auto monitor = server->addGlobalMonitor(eventMask(EventType::leftMouseDragged), [&](const Event& e) {
        if (!frame.contains(e.screenLocation)) return;
        over.push_back(e.screenLocation);
        p->setIgnoresMouseEvents(false);
    });
    settle();
    const auto file = dir / "song notes.txt";
    std::ofstream(file) << "notes";
    auto flag = dir / "source-ready";
    pid_t gtk = spawnChild({"/usr/bin/python3", kHelper, "drag-source", "100", "100", "file://" + dir.string() + "/song%20notes.txt",
                            flag.string()},
                           environmentWithDisplay(xvfb->display()));
    ASSERT_GT(gtk, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(flag); }, 60));
    settle(0.3);
    pressAndCarry({160, 160}, {{175, 175}, {200, 200}, {400, 300}, {650, 420}, {680, 430}, {700, 440}, {720, 450}}, 0.1);
    EXPECT_TRUE(pumpUntil([&] { return over.size() >= 4; }, 3)) << over.size() << " drag samples over the panel";
    EXPECT_FALSE(p->ignoresMouseEvents());
    EXPECT_TRUE(pumpUntil([&] { return targeted; }, 3)) << "the source never offered the opened panel its drag";
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(pumpUntil([&] { return dropped.has_value(); }, 5));
    if (dropped) EXPECT_EQ(dropped->filePaths, (std::vector<std::string>{file.string()}));
    kill(gtk, SIGTERM);
    waitExit(gtk, std::chrono::seconds(5));
}

}  // namespace desktop_test

namespace desktop_test {
namespace {

// Our windows of the desktop kind between another program's desktop window and an application
// window: the one at the desktop icons' level + 1 stays above the one just above the desktop
// picture however they were mapped, both above the desktop program's window and below a normal
// GTK window laid over them. The higher one takes clicks where it asks to; the lower one never.
TEST_F(Desktop, DesktopKindWindowsKeepTheirLevelOrderBetweenADesktopProgramAndApplications) {
    const auto ready = dir / "desktop-ready";
    pid_t desktopProgram = spawnChild({"/usr/bin/python3", kHelper, "desktop", "cc2020", ready.string()},
                                      environmentWithDisplay(xvfb->display()));
    ASSERT_GT(desktopProgram, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(ready); }, 60));
    // The higher one first: the manager puts a newly mapped window on top of its layer.
    auto icons = panel({200, 200, 300, 300}, [] { return ColorView(platform::Color(0, 0, 1)); },
                       WindowLevel::desktopIcon + 1);
    auto picture = panel({100, 100, 300, 300}, [] { return ColorView(platform::Color(0, 1, 0)); }, WindowLevel::aboveDesktop);
    server->displayAll();
    const auto normalReady = dir / "normal-ready";
    // A normal window over the right part of both (X coordinates: y down from the top).
    pid_t app = spawnChild({"/usr/bin/python3", kHelper, "coloured", "420", "200", "200", "200", "808080", "Normal", normalReady.string()},
                           environmentWithDisplay(xvfb->display()));
    ASSERT_GT(app, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(normalReady); }, 60));
    ASSERT_TRUE(windowManagerIdle());
    const auto kept = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(kept);
    std::optional<Shot> shot;
    const Point overlap{300, 300}, lowerOnly{150, 150}, bare{50, 700}, covered{460, 450};
    ASSERT_TRUE(pumpUntil([&] {
        shot = screenshot(*xvfb, kept / "desktop-kind-order.xwd");
        return shot && near(pixelAt(*shot, overlap), 0x0000ff) && near(pixelAt(*shot, covered), 0x808080);
    })) << std::hex << (shot ? pixelAt(*shot, overlap) : 0) << " " << (shot ? pixelAt(*shot, covered) : 0);
    EXPECT_TRUE(near(pixelAt(*shot, lowerOnly), 0x00ff00)) << std::hex << pixelAt(*shot, lowerOnly);
    EXPECT_TRUE(near(pixelAt(*shot, bare), 0xcc2020)) << std::hex << pixelAt(*shot, bare);
    // The window list ranks the desktop program's window under everything and the GTK one at 0.
    const auto list = server->onScreenWindowList();
    bool sawDesktop = false, sawNormal = false;
    for (const auto& w : list) {
        if (w.ownerPID == desktopProgram) sawDesktop = sawDesktop || w.layer == WindowLevel::desktop;
        if (w.ownerPID == app) sawNormal = sawNormal || w.layer == 0;
    }
    EXPECT_TRUE(sawDesktop);
    EXPECT_TRUE(sawNormal);
    // Clicks: the higher one takes them, the lower one lets them through.
    int iconsClicks = 0, pictureClicks = 0;
    icons->setEventHandler([&](const Event& e) { iconsClicks += e.type == EventType::leftMouseDown; });
    picture->setEventHandler([&](const Event& e) { pictureClicks += e.type == EventType::leftMouseDown; });
    pointerTo({300, 300});
    xdotool({"click", "1"});
    pointerTo({150, 150});
    xdotool({"click", "1"});
    EXPECT_TRUE(pumpUntil([&] { return iconsClicks == 1; }));
    settle();
    EXPECT_EQ(pictureClicks, 0);
    kill(app, SIGTERM);
    kill(desktopProgram, SIGTERM);
    waitExit(app, std::chrono::seconds(5));
    waitExit(desktopProgram, std::chrono::seconds(5));
}

}  // namespace
}  // namespace desktop_test
