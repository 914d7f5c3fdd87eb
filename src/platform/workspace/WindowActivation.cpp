// SystemWorkspace::activate over the X server: the window manager raises the windows of a process.
#include "platform/workspace/Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "platform/foundation/Logger.h"

namespace platform {

namespace {

const Logger& activationLog() {
    static const Logger log("workspace");
    return log;
}

// A CARDINAL or WINDOW list property of `window`; empty when absent or of another type.
std::vector<unsigned long> longs(Display* dpy, ::Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, window, property, 0, 65536, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        actualType == type && format == 32 && data) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);  // 32-bit items arrive as longs
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

bool SystemWorkspace::activate(const RunningApplication& app) {
    if (app.processIdentifier <= 0) return false;
    Display* dpy = XOpenDisplay(display_ ? display_->c_str() : nullptr);
    if (!dpy) return false;
    // A window that goes while we look at it must not end the program.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const ::Window root = DefaultRootWindow(dpy);
    const Atom supportingCheck = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
    const Atom activeWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    const Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);

    bool asked = false;
    const auto check = longs(dpy, root, supportingCheck, XA_WINDOW);
    const auto atoms = longs(dpy, root, supported, XA_ATOM);
    const bool ewmh = !check.empty() && std::find(atoms.begin(), atoms.end(), activeWindow) != atoms.end();
    if (ewmh) {
        const auto active = longs(dpy, root, activeWindow, XA_WINDOW);
        for (const auto window : longs(dpy, root, clientList, XA_WINDOW)) {
            const auto pid = longs(dpy, static_cast<::Window>(window), wmPid, XA_CARDINAL);
            if (pid.empty() || pid.front() != static_cast<unsigned long>(app.processIdentifier)) continue;
            XClientMessageEvent m{};
            m.type = ClientMessage;
            m.window = static_cast<::Window>(window);
            m.message_type = activeWindow;
            m.format = 32;
            m.data.l[0] = 2;  // as a pager: the user asked for it here
            m.data.l[1] = CurrentTime;
            m.data.l[2] = active.empty() ? 0 : static_cast<long>(active.front());
            XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, reinterpret_cast<XEvent*>(&m));
            asked = true;
        }
    } else {
        activationLog().info("no EWMH window manager: process ", app.processIdentifier, " not activated");
    }
    XSync(dpy, False);
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
    return asked;
}

}  // namespace platform
