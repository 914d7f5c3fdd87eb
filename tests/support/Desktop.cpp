#include "support/Desktop.h"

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

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitExit(pid, std::chrono::seconds(5)) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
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
    // The client list comes last in its start-up, once it manages windows.
    ok_ = pid_ > 0 && waitForRootProperty(xvfb.display(), "_NET_CLIENT_LIST", 10);
}

WindowManager::~WindowManager() { stop(pid_); }

Compositor::Compositor(const Xvfb& xvfb) {
    if (!onPath("xcompmgr")) return;
    pid_ = spawnChild({"xcompmgr"}, environmentWithDisplay(xvfb.display()));
    ok_ = pid_ > 0 && waitForSelectionOwner(xvfb.display(), "_NET_WM_CM_S0", 10);
}

Compositor::~Compositor() { stop(pid_); }

}  // namespace testsupport
