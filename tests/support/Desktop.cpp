#include "support/Desktop.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {

namespace {
bool poll(const std::string& display, double seconds, const std::function<bool(Display*)>& ready) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool ok = false;
    while (!(ok = ready(dpy)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XCloseDisplay(dpy);
    return ok;
}

// The window manager answers a frame-extents request for a window of the test's (it sets
// _NET_FRAME_EXTENTS on it) from its main loop, once its start-up is over: until then it does
// not focus new windows, and the focus it finds may not be kept. A request arriving during the
// start-up may go unanswered, so it is made again each half second that brings no answer;
// the wait itself is on the connection, for the answer's property notification.
bool windowManagerAnswers(const std::string& display, double seconds) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    ::Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(dpy, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    auto ask = [&] {
        XEvent req{};
        req.xclient.type = ClientMessage;
        req.xclient.window = probe;
        req.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
        req.xclient.format = 32;
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &req);
        XFlush(dpy);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool answered = false;
    while (!answered) {
        ask();
        while (!answered && XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            answered = ev.type == PropertyNotify && ev.xproperty.window == probe && ev.xproperty.atom == extents;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (answered || left <= 0) break;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left, 500)));
        while (!answered && XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            answered = ev.type == PropertyNotify && ev.xproperty.window == probe && ev.xproperty.atom == extents;
        }
    }
    XDestroyWindow(dpy, probe);
    XCloseDisplay(dpy);
    return answered;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitExit(pid, std::chrono::seconds(5)) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        untrackChild(pid);
    }
}
}  // namespace

std::string gtkHelper() { return std::string(VANTOR_SOURCE_DIR) + "/tests/support/gtk_helper.py"; }

bool waitForRootProperty(const std::string& display, const char* property, double seconds) {
    return poll(display, seconds, [property](Display* dpy) {
        Atom a = XInternAtom(dpy, property, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), a, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                        &after, &data) == Success &&
                     type != 0;
        if (data) XFree(data);
        return found;
    });
}

bool waitForSelectionOwner(const std::string& display, const char* selection, double seconds) {
    return poll(display, seconds, [selection](Display* dpy) {
        return XGetSelectionOwner(dpy, XInternAtom(dpy, selection, False)) != 0;
    });
}

WindowManager::WindowManager(const Xvfb& xvfb) {
    if (!onPath("openbox")) return;
    pid_ = spawnChild({"openbox", "--sm-disable"}, environmentWithDisplay(xvfb.display()));
    // The client list is set during its start-up; the answer to a request comes once it is over.
    ok_ = pid_ > 0 && waitForRootProperty(xvfb.display(), "_NET_CLIENT_LIST", 30) && windowManagerAnswers(xvfb.display(), 30);
}

WindowManager::~WindowManager() { stop(pid_); }

Compositor::Compositor(const Xvfb& xvfb) {
    if (!onPath("xcompmgr")) return;
    pid_ = spawnChild({"xcompmgr"}, environmentWithDisplay(xvfb.display()));
    ok_ = pid_ > 0 && waitForSelectionOwner(xvfb.display(), "_NET_WM_CM_S0", 10);
}

Compositor::~Compositor() { stop(pid_); }

}  // namespace testsupport
