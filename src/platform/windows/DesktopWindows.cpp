/*
 * Asks the X server, over a short-lived connection, which windows of other processes are typed as
 * desktop and viewable, and returns their rectangles. Candidates from two sources are merged in a
 * set, so a window found in both is looked at once. The X error handler is process-wide, hence
 * swapped only for the length of the search.
 */
#include "platform/windows/DesktopWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

namespace platform {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The 32-bit items of a property (window or atom lists, a PID).
std::vector<unsigned long> property(Display* d, Window w, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && actual == type && format == 32) {
        // Xlib delivers format 32 items as longs, eight bytes each on 64-bit Linux, hence the cast
        // to unsigned long and not to a 32-bit type.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<PixelRect> otherProgramsDesktopWindows(const std::string& display) {
    std::unique_ptr<Display, DisplayCloser> d(XOpenDisplay(display.empty() ? nullptr : display.c_str()));
    if (!d) return {};
    // Windows may go away while they are looked at.
    auto* previous = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(d.get());
    const Atom type = XInternAtom(d.get(), "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(d.get(), "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    const Atom pidAtom = XInternAtom(d.get(), "_NET_WM_PID", False);
    std::set<Window> candidates;
    for (unsigned long w : property(d.get(), root, XInternAtom(d.get(), "_NET_CLIENT_LIST", False), XA_WINDOW))
        candidates.insert(Window(w));
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d.get(), root, &rootReturn, &parent, &children, &n) && children) {
        candidates.insert(children, children + n);
        XFree(children);
    }
    std::vector<PixelRect> found;
    for (Window w : candidates) {
        const auto types = property(d.get(), w, type, XA_ATOM);
        if (std::find(types.begin(), types.end(), desktop) == types.end()) continue;
        const auto pid = property(d.get(), w, pidAtom, XA_CARDINAL);
        // A window that states no PID cannot be recognised as ours and is kept.
        if (!pid.empty() && pid[0] == static_cast<unsigned long>(::getpid())) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d.get(), w, &a) || a.map_state != IsViewable) continue;
        int x = 0, y = 0;
        Window child = 0;
        // The attributes' x and y are relative to the parent, often a window manager's frame, so
        // the corner is translated to the root.
        XTranslateCoordinates(d.get(), w, root, 0, 0, &x, &y, &child);
        found.push_back({x, y, a.width, a.height});
    }
    // Waits for errors still on their way, so they reach the ignoring handler and not the restored
    // one.
    XSync(d.get(), False);
    XSetErrorHandler(previous);
    return found;
}

}  // namespace platform
