#pragma once
// A test on a real desktop: Xvfb with openbox, our X11 window server installed, and a second
// connection of the test's own (`peek`) that sees the display as another program does. The
// compositor is the test's to start. Waits end on X events, never on time.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/RunLoop.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {

class OpenboxDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/openbox"})
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        wm = std::make_unique<WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok()) << "openbox did not start";
        server = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        platform::WindowServer::install(server);
        peek = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(peek);
        // Windows may go while the test looks at them: such a request fails quietly.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The test's own connection wakes the loop with each X event it was sent (see waitX).
        peekSource = platform::RunLoop::main().addSource(ConnectionNumber(peek), platform::FdEvents::readable,
                                                         [this](std::uint32_t) { drainPeek(); });
    }
    void TearDown() override {
        if (peekSource) peekSource->invalidate();
        if (peek) XCloseDisplay(peek);
        platform::WindowServer::install(nullptr);
        server.reset();
        compositor.reset();
        wm.reset();
        xvfb.reset();
    }

    // Runs the main loop until `done` holds, woken by X events (ours and the test connection's:
    // select on `peek` what should end the wait), failing after `seconds`. No time passes between
    // looks that no event asked for.
    bool waitX(const std::function<bool()>& done, double seconds = 30) {
        return platform::RunLoop::main().runUntil(
            [&] {
                for (;;) {
                    drainPeek();
                    server->displayAll();
                    bool ok = done();
                    if (ok) {
                        // What the test saw, our server has been told too (the events come before
                        // the sync's reply): it handles them before the test goes on.
                        server->sync();
                        server->pump();
                        ok = done();
                    }
                    // Events read while looking are looked at again before the loop sleeps.
                    if (ok || XEventsQueued(peek, QueuedAlready) == 0) return ok;
                }
            },
            seconds);
    }
    void drainPeek() {
        while (XPending(peek)) {
            XEvent ev;
            XNextEvent(peek, &ev);
            seen.push_back(ev);
        }
    }
    ::Window focusWindow() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(peek, &focus, &revert);
        return focus;
    }
    Atom atom(const char* name) { return XInternAtom(peek, name, False); }
    // The window's frame from the window manager (the window itself while unframed).
    ::Window topLevel(::Window w) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        while (XQueryTree(peek, w, &root, &parent, &kids, &n)) {
            if (kids) XFree(kids);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
        return w;
    }
    // The root's children bottom to top; the place of one of them (-1: not there). Select
    // SubstructureNotifyMask on the root with `peek` to wake a wait on the stacking.
    std::vector<::Window> rootChildren() {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<::Window> out;
        if (XQueryTree(peek, DefaultRootWindow(peek), &root, &parent, &kids, &n)) out.assign(kids, kids + n);
        if (kids) XFree(kids);
        return out;
    }
    int placeInStack(::Window w) {
        const auto order = rootChildren();
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == w) return int(i);
        return -1;
    }
    // Returns once the window manager has handled every request made before: it answers a
    // frame-extents request (handled in turn, like everything else it was sent) on a window of
    // the test's, and the answer's property notification ends the wait; then our server has
    // read what the window manager did meanwhile.
    bool windowManagerIdle() {
        ::Window probe = XCreateSimpleWindow(peek, DefaultRootWindow(peek), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(peek, probe, PropertyChangeMask);
        const Atom extents = atom("_NET_FRAME_EXTENTS");
        XEvent req{};
        req.xclient.type = ClientMessage;
        req.xclient.window = probe;
        req.xclient.message_type = atom("_NET_REQUEST_FRAME_EXTENTS");
        req.xclient.format = 32;
        XSendEvent(peek, DefaultRootWindow(peek), False, SubstructureRedirectMask | SubstructureNotifyMask, &req);
        XFlush(peek);
        const std::size_t from = seen.size();
        const bool answered = waitX([&] {
            for (std::size_t i = from; i < seen.size(); ++i)
                if (seen[i].type == PropertyNotify && seen[i].xproperty.window == probe && seen[i].xproperty.atom == extents)
                    return true;
            return false;
        });
        XDestroyWindow(peek, probe);
        XSync(peek, False);
        server->sync();
        return answered;
    }

    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<WindowManager> wm;
    std::unique_ptr<Compositor> compositor;
    std::shared_ptr<platform::X11WindowServer> server;
    Display* peek = nullptr;
    std::shared_ptr<platform::RunLoopSource> peekSource;
    std::vector<XEvent> seen;  // what the test connection heard, in order
};

}  // namespace testsupport
