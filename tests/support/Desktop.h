#pragma once
// The desktop programs a user has around our windows, on a test's Xvfb display: a window manager
// (Debian's openbox) and a compositing manager (xcompmgr). Each is started by its constructor,
// waited for until it has taken its place on the display (ok()), and stopped by its destructor.
#include <sys/types.h>

#include <string>

#include "support/Xvfb.h"

namespace testsupport {

class WindowManager {
public:
    explicit WindowManager(const Xvfb& xvfb);  // check ok() before use
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

class Compositor {
public:
    explicit Compositor(const Xvfb& xvfb);  // check ok() before use
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// The GTK program that plays another application on a test's display (clipboard owner and
// reader, drag source, drop target; its modes are listed at its top), run with python3.
std::string gtkHelper();

// Whether the display's root window has `property` (a window manager's check window) or the
// selection `selection` has an owner, polled until `seconds` have passed.
bool waitForRootProperty(const std::string& display, const char* property, double seconds);
bool waitForSelectionOwner(const std::string& display, const char* selection, double seconds);

}  // namespace testsupport
