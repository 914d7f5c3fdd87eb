/*
 * Turns logind's signals and changes of an X root-window property into notifications on one
 * centre. The constructor sets up the two sources independently, so either works without the
 * other: the session watch posts from its handlers, while the X connection's descriptor is polled
 * by the main run loop, which calls drain(). drain() passes relevant changes to readSpace(), which
 * posts only if the value differs from the last one read.
 */
#include "platform/session/WorkspaceEvents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/epoll.h>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/workspace/Workspace.h"

namespace platform {

namespace {
const Logger& log() {
    static const Logger l("dev.tolvin", "workspace");
    return l;
}
Display* dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

WorkspaceEvents::WorkspaceEvents(NotificationCenter& centre, std::shared_ptr<LoginSession> session,
                                 std::optional<std::string> display)
    : centre_(centre), session_(std::move(session)) {
    if (session_) {
        LoginSession::Handlers handlers;
        // The handlers hold the centre's address and not this object, so the centre has to outlive
        // the watch.
        NotificationCenter* on = &centre_;
        handlers.prepareForSleep = [on](bool sleeping) {
            if (sleeping) on->post(Workspace::willSleepNotification);
        };
        std::weak_ptr<LoginSession> weak = session_;
        handlers.activeChanged = [on, weak] {
            // The signal is a trigger: what counts is our session's Active read now.
            if (auto s = weak.lock(); s && !s->isActive()) on->post(Workspace::sessionDidResignActiveNotification);
        };
        watch_ = session_->watch(std::move(handlers));
    } else {
        log().notice("no login session: sleep and session changes are not seen");
    }
    if (!display) return;
    Display* d = XOpenDisplay(display->empty() ? nullptr : display->c_str());
    if (!d) {
        log().notice("no X display: workspace changes are not seen");
        return;
    }
    display_ = d;
    root_ = DefaultRootWindow(d);
    atom_ = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    XSelectInput(d, root_, PropertyChangeMask);
    // Takes the starting value without posting. Events are selected first, so a change that comes
    // after this read is still reported.
    readSpace(false);
    XFlush(d);
    source_ = RunLoop::main().addSource(ConnectionNumber(d), EPOLLIN, [this](std::uint32_t) { drain(); });
}

// The source goes before the display is closed, because it polls that connection's descriptor and
// its callback uses the display.
WorkspaceEvents::~WorkspaceEvents() {
    if (source_) source_->invalidate();
    watch_.reset();
    if (display_) XCloseDisplay(dpy(display_));
}

void WorkspaceEvents::start() {
    static WorkspaceEvents* events = nullptr;
    if (events) return;
    events = new WorkspaceEvents(Workspace::shared()->notificationCenter(), LoginSession::shared(), std::string());
}

void WorkspaceEvents::readSpace(bool post) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::uint32_t> value;
    // Xlib delivers format-32 items as unsigned long, 8 bytes each on 64-bit Linux, hence the cast
    // before narrowing. A property that is missing or of another type leaves `value` absent, and
    // going from a number to absent counts as a change.
    if (XGetWindowProperty(dpy(display_), root_, atom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        value = std::uint32_t(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    const bool changed = value != space_;
    space_ = value;
    if (post && changed) centre_.post(Workspace::activeSpaceDidChangeNotification);
}

// Reads all waiting events first, then the property once. If the desktop went from 1 to 2 and back
// to 1 in the meantime, the read gives 1 again and nothing is posted.
void WorkspaceEvents::drain() {
    Display* d = dpy(display_);
    bool spaceTouched = false;
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.window == root_ && ev.xproperty.atom == atom_) spaceTouched = true;
    }
    if (spaceTouched) readSpace(true);
}

}  // namespace platform
