/*
 * Connects the window server to an X display and turns what X sends into the program's own events.
 * connect() opens the display, probes the extensions, interns the atoms, reads the screens and
 * hooks pump() into the main run loop, in that order because later steps use what earlier ones
 * store in Impl. pump() drains the queue and hands events to specialised handlers or to
 * dispatch(), and puts off screen changes until the queue is empty. A broken connection sets
 * impl_->lost, which ends reading through stopReading() while the object itself lives on until its
 * destructor releases the X resources.
 */
#include "platform/windows/X11WindowServerImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/NotificationCenter.h"
#include "platform/windows/DisplayFailure.h"
#include "platform/windows/KeyCodes.h"

namespace platform {

Logger& x11Log() {
    static Logger l("windows");
    return l;
}

namespace {
// X errors about our own windows (a window destroyed by a test, a race with the server) are
// logged, never fatal.
int quietErrorHandler(Display*, XErrorEvent* e) {
    x11Log().debug("X error " + std::to_string(int(e->error_code)) + " on request " + std::to_string(int(e->request_code)));
    return 0;
}

// A UUID-shaped hash of some bytes: the same bytes always give the same string.
std::string uuidFromBytes(const std::string& name) {
    // Two running 64-bit hashes depend on both the values and the order of the bytes. Unsigned
    // overflow simply wraps, so the result is the same on any platform.
    std::uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull;
    for (unsigned char c : name) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 + c) * 6364136223846793005ull + 1442695040888963407ull;
    }
    char buf[40];
    // The fixed 4 and 8 stand where a UUID keeps its version and variant. The masks hold each
    // group to its width, so the text is always 36 characters and fits the buffer with its
    // terminator. Changing shifts or masks would change the identity of every monitor.
    std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-8%03X-%012llX", unsigned(h1 >> 32), unsigned((h1 >> 16) & 0xffff),
                  unsigned(h1 & 0xfff), unsigned(h2 >> 52), static_cast<unsigned long long>(h2 & 0xffffffffffffull));
    return buf;
}
// The UUID of a monitor's display: a hash of the EDID base block of its first output. Absent when
// the output has no EDID or what it holds is not one (too short, no EDID header).
std::optional<std::string> edidUUID(Display* dpy, RROutput output, Atom edid) {
    if (!output || edid == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> uuid;
    // 128 bytes are the base block; ask for them alone.
    if (XRRGetOutputProperty(dpy, output, edid, 0, 32, False, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
        data && format == 8 && count >= 128) {
        // Checked before hashing, so a property filled with something else gives no identity. The
        // length of 32 in the request counts four-byte units, hence 128 items of one byte, and the
        // count test above makes reading 128 bytes valid.
        static constexpr unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
        if (std::equal(header, header + 8, data)) uuid = uuidFromBytes(std::string(reinterpret_cast<const char*>(data), 128));
    }
    // Xlib may hand over a buffer even when the format or length was refused, so it is freed on
    // each path.
    if (data) XFree(data);
    return uuid;
}
// A laptop's own panel: the output's RandR connector type says "Panel", or, where the driver sets
// no such property, its name is that of an internal connector (eDP, LVDS, DSI).
bool builtInPanel(Display* dpy, RROutput output, const char* outputName, Atom connector) {
    if (!output) return false;
    bool panel = false;
    if (connector != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XRRGetOutputProperty(dpy, output, connector, 0, 1, False, False, AnyPropertyType, &type, &format, &count,
                                 &after, &data) == Success &&
            data && type == XA_ATOM && format == 32 && count == 1) {
            // Xlib delivers format 32 items as C longs, also where a long has 64 bits, so the atom
            // is read through a long pointer and not a 32-bit one.
            if (char* name = XGetAtomName(dpy, static_cast<Atom>(*reinterpret_cast<long*>(data)))) {
                panel = std::string_view(name) == "Panel";
                XFree(name);
            }
        }
        if (data) XFree(data);
    }
    // The name is tried whenever the property did not say "Panel", including when it named another
    // connector type.
    if (panel || !outputName) return panel;
    const std::string_view name(outputName);
    // A case-sensitive match of the beginning: "eDP-1" counts as built in, "DP-1" and "HDMI-1" do
    // not.
    for (std::string_view prefix : {"eDP", "LVDS", "DSI"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}
}  // namespace

namespace {
// Xlib ends the process after a broken connection: its default I/O error handler exits, and so
// does the default exit handler. Both are replaced; the display then only answers with errors,
// which every call here tolerates, and the server stops reading.
int ioErrorHandler(Display*) { return 0; }
void connectionLost(Display*, void* data) {
    auto* lost = static_cast<bool*>(data);
    // Later calls on the dead connection can bring Xlib here again; the flag keeps the log to one
    // line.
    if (!*lost) x11Log().error("the connection to the X server broke; windows stop here");
    *lost = true;
}
}  // namespace

// Fetches all the atoms in one request instead of a round trip per name, then spreads the answers
// over the fields. It has to run before any field is used.
void X11Atoms::intern(Display* dpy, int screen) {
    struct Name {
        const char* name;
        Atom X11Atoms::*field;
    };
    // The position in this table ties a name to its answer: found[i] belongs to table[i]. A new
    // atom needs only a row here and a field in the class.
    static constexpr Name table[] = {
        {"CLIPBOARD", &X11Atoms::clipboard}, {"TARGETS", &X11Atoms::targets}, {"TEXT", &X11Atoms::text},
        {"UTF8_STRING", &X11Atoms::utf8String}, {"STRING", &X11Atoms::string}, {"INCR", &X11Atoms::incr},
        {"text/uri-list", &X11Atoms::textUriList}, {"image/png", &X11Atoms::imagePng},
        {"text/plain;charset=utf-8", &X11Atoms::textPlainUtf8}, {"VANTOR_SELECTION", &X11Atoms::vantorSelection},
        {"_VANTOR_TIMESTAMP", &X11Atoms::vantorTimestamp}, {"XdndAware", &X11Atoms::xdndAware},
        {"XdndSelection", &X11Atoms::xdndSelection}, {"XdndTypeList", &X11Atoms::xdndTypeList},
        {"XdndEnter", &X11Atoms::xdndEnter}, {"XdndPosition", &X11Atoms::xdndPosition},
        {"XdndStatus", &X11Atoms::xdndStatus}, {"XdndLeave", &X11Atoms::xdndLeave}, {"XdndDrop", &X11Atoms::xdndDrop},
        {"XdndFinished", &X11Atoms::xdndFinished}, {"XdndActionCopy", &X11Atoms::xdndActionCopy},
        {"XdndProxy", &X11Atoms::xdndProxy}, {"WM_PROTOCOLS", &X11Atoms::wmProtocols},
        {"WM_DELETE_WINDOW", &X11Atoms::wmDeleteWindow}, {"WM_CHANGE_STATE", &X11Atoms::wmChangeState},
        {"_NET_WM_STATE", &X11Atoms::netWmState}, {"_NET_WM_STATE_MODAL", &X11Atoms::netWmStateModal},
        {"_NET_WM_STATE_BELOW", &X11Atoms::netWmStateBelow}, {"_NET_WM_STATE_ABOVE", &X11Atoms::netWmStateAbove},
        {"_NET_WM_STATE_STICKY", &X11Atoms::netWmStateSticky},
        {"_NET_WM_STATE_SKIP_TASKBAR", &X11Atoms::netWmStateSkipTaskbar},
        {"_NET_WM_STATE_SKIP_PAGER", &X11Atoms::netWmStateSkipPager},
        {"_NET_WM_STATE_FULLSCREEN", &X11Atoms::netWmStateFullscreen},
        {"_NET_WM_STATE_MAXIMIZED_VERT", &X11Atoms::netWmStateMaximizedVert},
        {"_NET_WM_STATE_MAXIMIZED_HORZ", &X11Atoms::netWmStateMaximizedHorz},
        {"_NET_WM_WINDOW_TYPE", &X11Atoms::netWmWindowType},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &X11Atoms::netWmWindowTypeNormal},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &X11Atoms::netWmWindowTypeDialog}, {"_NET_WM_PID", &X11Atoms::netWmPid},
        {"_NET_WM_NAME", &X11Atoms::netWmName}, {"_NET_WM_USER_TIME", &X11Atoms::netWmUserTime},
        {"_NET_WM_WINDOW_OPACITY", &X11Atoms::netWmWindowOpacity}, {"_NET_WM_DESKTOP", &X11Atoms::netWmDesktop},
        {"_NET_WM_MOVERESIZE", &X11Atoms::netWmMoveResize}, {"_NET_ACTIVE_WINDOW", &X11Atoms::netActiveWindow},
        {"_NET_WORKAREA", &X11Atoms::netWorkarea}, {"_NET_SUPPORTING_WM_CHECK", &X11Atoms::netSupportingWmCheck},
        {"_MOTIF_WM_HINTS", &X11Atoms::motifWmHints},
        {"_NET_CLIENT_LIST", &X11Atoms::netClientList}, {"_NET_RESTACK_WINDOW", &X11Atoms::netRestackWindow},
        {"_NET_WM_WINDOW_TYPE_DESKTOP", &X11Atoms::netWmWindowTypeDesktop},
        {"_NET_WM_WINDOW_TYPE_DOCK", &X11Atoms::netWmWindowTypeDock},
        {"_NET_WM_WINDOW_TYPE_UTILITY", &X11Atoms::netWmWindowTypeUtility},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", &X11Atoms::netWmWindowTypeToolbar},
        {"_NET_WM_WINDOW_TYPE_MENU", &X11Atoms::netWmWindowTypeMenu},
        {"_NET_WM_WINDOW_TYPE_SPLASH", &X11Atoms::netWmWindowTypeSplash}, {"_NET_SYSTEM_TRAY_OPCODE", &X11Atoms::netSystemTrayOpcode},
        {"_XEMBED_INFO", &X11Atoms::xembedInfo}, {"EDID", &X11Atoms::edid}, {"ConnectorType", &X11Atoms::connectorType},
    };
    // These two names carry the screen number, "_NET_WM_CM_S0" on screen 0, so they can't stand in
    // the constant table. They are appended after it and read back from the two slots past its
    // end.
    const std::string compositor = "_NET_WM_CM_S" + std::to_string(screen);
    const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    std::vector<char*> names;
    // Xlib's signature wants char* but it does not write to the names. The pointers for the last
    // two names lead into the local strings above, which must stay unchanged until XInternAtoms
    // returns.
    for (const auto& n : table) names.push_back(const_cast<char*>(n.name));
    names.push_back(const_cast<char*>(compositor.c_str()));
    names.push_back(const_cast<char*>(tray.c_str()));
    std::vector<Atom> found(names.size(), 0);
    // False asks the server to create atoms that don't exist yet, so a missing name is no failure.
    // Slots start at 0, which is None, should the request itself fail.
    XInternAtoms(dpy, names.data(), int(names.size()), False, found.data());
    for (std::size_t i = 0; i < std::size(table); ++i) this->*table[i].field = found[i];
    compositorSelection = found[std::size(table)];
    systemTraySelection = found[std::size(table) + 1];
    // Emptied first so that a second call doesn't leave old pairs in front of the new ones. The
    // two per-screen names are not stored, so named() asks the server for them.
    names_.clear();
    for (std::size_t i = 0; i < std::size(table); ++i) names_.emplace_back(table[i].name, found[i]);
}

Atom X11Atoms::named(Display* dpy, std::string_view name) const {
    for (const auto& [n, atom] : names_)
        if (n == name) return atom;
    // A name outside the table costs a round trip on each call, as the answer is not remembered.
    // The copy into a string supplies the terminator that a string_view need not have.
    return XInternAtom(dpy, std::string(name).c_str(), False);
}

// Returns null on failure and, if why is given, puts the reason there. On success the returned
// pointer is what keeps the server alive: the run loop holds only weak ones.
std::shared_ptr<X11WindowServer> X11WindowServer::connect(const char* display, std::string* why) {
    Display* dpy = XOpenDisplay(display);
    if (!dpy) {
        // A null display makes Xlib use DISPLAY, so the explanation is built from the same value.
        if (why) *why = describeDisplayFailure(display ? display : std::getenv("DISPLAY"));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->dpy = dpy;
    impl->screen = DefaultScreen(dpy);
    impl->root = RootWindow(dpy, impl->screen);
    XVisualInfo vi;
    int shapeEvent = 0, shapeError = 0;
    // Tested before any handler is set or resource created, so giving up needs no more than
    // closing the display.
    if (!XMatchVisualInfo(dpy, impl->screen, 32, TrueColor, &vi) || !XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
        if (why) *why = std::string("the X server on \"") + DisplayString(dpy) + "\" has no 32-bit TrueColor visual or no Shape extension";
        XCloseDisplay(dpy);
        return nullptr;
    }
    XSetErrorHandler(quietErrorHandler);
    XSetIOErrorHandler(ioErrorHandler);  // process-wide; each display's exit handler decides
    // Xlib keeps the address of impl->lost. It stays valid when impl moves into the server below,
    // because only the unique_ptr moves and not the object it owns.
    XSetIOErrorExitHandler(dpy, connectionLost, &impl->lost);
    impl->visual = vi.visual;
    // A window whose visual differs from its parent's can't inherit the parent's colormap; X
    // answers BadMatch unless one made for that visual is given.
    impl->colormap = XCreateColormap(dpy, impl->root, vi.visual, AllocNone);
    int errorBase = 0;
    // Extension event numbers are assigned by the server at run time. pump() recognises these
    // events by adding an offset to the base stored here.
    impl->hasRandr = XRRQueryExtension(dpy, &impl->randrEvent, &errorBase);
    if (impl->hasRandr) XRRSelectInput(dpy, impl->root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // The screen saver coming on and going off: the screens sleep and wake, and a locker may
    // stand over them.
    impl->hasSaver = XScreenSaverQueryExtension(dpy, &impl->saverEvent, &errorBase);
    if (impl->hasSaver) {
        XScreenSaverSelectInput(dpy, impl->root, ScreenSaverNotifyMask);
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        // The saver may already be on at the start. Reading the state now lets pump() tell a real
        // change from a repeated notice.
        if (info && XScreenSaverQueryInfo(dpy, impl->root, info)) impl->saverOn = info->state == ScreenSaverOn;
        if (info) XFree(info);
    }

    // A tiny InputOnly window that draws nothing and isn't mapped here. It gives the server a
    // window of its own to receive property changes on, apart from the visible ones.
    impl->utility = XCreateWindow(dpy, impl->root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(dpy, impl->utility, PropertyChangeMask);
    // The lines from here on copy atoms out of this table or watch them, so interning can't move
    // further down.
    impl->atoms.intern(dpy, impl->screen);
    impl->clipboard.atom = impl->atoms.clipboard;
    impl->primary.atom = XA_PRIMARY;
    int fixesError = 0;
    impl->hasXFixes = XFixesQueryExtension(dpy, &impl->xfixesEvent, &fixesError);
    if (impl->hasXFixes) {
        const unsigned long mask = XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask;
        for (Atom a : {impl->clipboard.atom, impl->primary.atom, impl->atoms.compositorSelection, impl->atoms.xdndSelection})
            XFixesSelectSelectionInput(dpy, impl->root, a, mask);
    }
    // Read after the XFixes selection is in place, so a compositor starting in between is reported
    // by an event and not missed.
    impl->compositor = XGetSelectionOwner(dpy, impl->atoms.compositorSelection) != 0;
    impl->shm = XShmQueryExtension(dpy);
    // The completion event's number also depends on the server; pump() compares against this value
    // and drops such events.
    if (impl->shm) impl->shmCompletion = XShmGetEventBase(dpy) + ShmCompletion;
    impl->xdnd.atom = impl->atoms.xdndSelection;
    // XInput2.1 or later carries scroll valuators; with it, pointer events on our windows come
    // as XInput2 events (X then sends them no core ones).
    int xiEvent = 0, xiError = 0, xiOpcode = 0;
    if (XQueryExtension(dpy, "XInputExtension", &xiOpcode, &xiEvent, &xiError)) {
        // The two numbers go in as the version the client knows and come back as the one the
        // server grants. 2.1 passes; 2.0 leaves impl->xiOpcode unset, and pump() then handles the
        // core pointer events.
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1))) impl->xiOpcode = xiOpcode;
    }
    // Other programs' windows restacking: ours at high levels go back on top.
    // The root's own configure notices tell of RandR monitors set or deleted (they bring no RandR event).
    XSelectInput(dpy, impl->root, SubstructureNotifyMask | StructureNotifyMask);
    // An input method when one runs (XMODIFIERS), else Xlib's own (compose sequences); without
    // either, keys map through the keyboard layout alone.
    XSetLocaleModifiers("");
    // May be null; the destructor tests for that before closing it.
    impl->im = XOpenIM(dpy, nullptr, nullptr, nullptr);

    std::shared_ptr<X11WindowServer> server(new X11WindowServer(std::move(impl)));
    // Must come before the notch is read, which needs the first screen and its display number.
    server->refreshScreens();
    if (const char* notch = std::getenv("VANTOR_VIRTUAL_NOTCH")) {
        // "200x32" gives w = 200 and h = 32. Text that doesn't yield two positive numbers is
        // ignored, as is the setting when there is no screen with a number.
        double w = 0, h = 0;
        if (std::sscanf(notch, "%lfx%lf", &w, &h) == 2 && w > 0 && h > 0 && !server->screens().empty() &&
            server->screens().front().displayNumber)
            server->setVirtualNotch(*server->screens().front().displayNumber, VirtualNotch{w, h});
    }
    // The run loop holds the callbacks below. A strong pointer in them would keep the server from
    // being destroyed, so each locks this one and does nothing once the server is gone.
    std::weak_ptr<X11WindowServer> weak = server;
    server->impl_->source = RunLoop::main().addSource(ConnectionNumber(dpy), FdEvents::readable, [weak](std::uint32_t) {
        if (auto s = weak.lock()) s->pump();
    });
    // Xlib may hold events it read while answering a request; drain them before the loop sleeps.
    server->impl_->observer = RunLoop::main().addObserver(-1000, [weak] {
        if (auto s = weak.lock()) {
            // Looked at before XPending, so that a connection found broken by some other call is
            // noticed here and the readers are removed.
            if (s->impl_->lost) return s->stopReading();
            // XPending sends what is queued first, and so does the last one of pump()'s loop.
            if (XPending(s->impl_->dpy)) s->pump();
        }
    });
    return server;
}

// Passes on the compositor state that connect() has already read, so impl must arrive filled in.
X11WindowServer::X11WindowServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    setHasCompositor(impl_->compositor);
}

// Callbacks are stopped first so none runs on a half-destroyed server. Then the X resources go,
// the input contexts before the input method they belong to, and the display is closed last
// because each of the other calls needs it.
X11WindowServer::~X11WindowServer() {
    if (impl_->source) impl_->source->invalidate();
    if (impl_->observer) impl_->observer->invalidate();
    if (impl_->sampler) impl_->sampler->invalidate();
    if (impl_->scrollEnd) impl_->scrollEnd->invalidate();
    if (impl_->dragOut && impl_->dragOut->giveUp) impl_->dragOut->giveUp->invalidate();
    // Let go while the display is still open and before the loop below walks impl_->wins.
    impl_->statusWindows.clear();
    for (auto& [n, w] : impl_->wins) {
        impl_->releaseSharedPixels(w);
        if (w.ic) XDestroyIC(w.ic);
        if (w.gc) XFreeGC(impl_->dpy, w.gc);
        XDestroyWindow(impl_->dpy, w.xid);
    }
    for (auto& [c, xc] : impl_->cursors) XFreeCursor(impl_->dpy, xc);
    if (impl_->im) XCloseIM(impl_->im);
    XDestroyWindow(impl_->dpy, impl_->utility);
    XFreeColormap(impl_->dpy, impl_->colormap);
    XCloseDisplay(impl_->dpy);
}

void X11WindowServer::sync() {
    // XSync sends what is queued and waits until the server has processed it. It leaves arrived
    // events in the queue for pump().
    if (!impl_->lost) XSync(impl_->dpy, False);
}

bool X11WindowServer::isConnected() const { return !impl_->lost; }

X11WindowServer::PixelPuts X11WindowServer::pixelPuts() const { return impl_->puts; }

// Can be called from the observer and from pump() for the same loss. lostReported is set before
// the hook is posted, so the hook runs at most once. Windows and X resources are left for the
// destructor.
void X11WindowServer::stopReading() {
    if (impl_->source) impl_->source->invalidate();
    if (impl_->observer) impl_->observer->invalidate();
    if (impl_->sampler) impl_->sampler->invalidate();
    if (impl_->lost && !impl_->lostReported) {
        impl_->lostReported = true;
        // Posted: the caller may be deep in a reader that goes on touching this server.
        if (auto hook = onConnectionLost) RunLoop::main().post(std::move(hook));
    }
}

// Gives 0, which is no valid X window, for a number that isn't known.
unsigned long X11WindowServer::xWindow(std::int64_t number) const {
    auto it = impl_->wins.find(number);
    return it == impl_->wins.end() ? 0 : it->second.xid;
}

X11WindowServer::NativeWindow X11WindowServer::nativeWindow(std::int64_t number) const {
    unsigned long xid = xWindow(number);
    // After a loss the handle is empty even for a known window, so callers don't get a dead
    // connection to draw on.
    if (!xid || !isConnected()) return {};
    return {impl_->dpy, XGetXCBConnection(impl_->dpy), xid};
}

void X11WindowServer::setPresentedElsewhere(std::int64_t number, bool elsewhere) {
    if (elsewhere)
        impl_->presentedElsewhere.insert(number);
    else
        impl_->presentedElsewhere.erase(number);
}

// Rebuilds the whole screen list from the server in X's coordinates, then converts it and moves
// the windows to match. The raw values are gathered first because the conversion depends on which
// monitor ends up in front.
void X11WindowServer::refreshScreens() {
    Display* dpy = impl_->dpy;
    std::vector<Screen> out;
    struct Raw {
        int x, y, w, h;
        bool primary;
        std::string name;
        std::uint32_t number;
        int fps;
        std::optional<std::string> uuid;
        bool builtIn = false;
    };
    std::vector<Raw> raws;
    if (impl_->hasRandr) {
        int n = 0;
        XRRMonitorInfo* mons = XRRGetMonitors(dpy, impl_->root, True, &n);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, impl_->root);
        for (int i = 0; i < n; ++i) {
            // Number 0 means not yet known and is replaced below; 60 frames per second stays
            // unless a usable mode is found.
            Raw r{mons[i].x, mons[i].y, mons[i].width, mons[i].height, mons[i].primary != 0, {}, 0, 60, std::nullopt};
            // Any client names monitors: the name is shown and stored, so it must be text.
            if (char* nm = XGetAtomName(dpy, mons[i].name)) {
                r.name = repairUTF8(nm);
                XFree(nm);
            }
            // The id of the first output serves as the display number, so it doesn't depend on the
            // monitor's place in the list. A monitor made of several outputs is known by its first
            // one.
            if (mons[i].noutput > 0) {
                r.number = static_cast<std::uint32_t>(mons[i].outputs[0]);
                r.uuid = edidUUID(dpy, mons[i].outputs[0], impl_->atoms.edid);
            }
            if (res && mons[i].noutput > 0) {
                if (XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, mons[i].outputs[0])) {
                    r.builtIn = builtInPanel(dpy, mons[i].outputs[0], oi->name, impl_->atoms.connectorType);
                    if (oi->crtc)
                        if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, oi->crtc)) {
                            for (int m = 0; m < res->nmode; ++m)
                                if (res->modes[m].id == ci->mode && res->modes[m].hTotal && res->modes[m].vTotal) {
                                    // Pixels per second divided by the pixels of a full frame,
                                    // blanking included: 148500000 / (2200 * 1125) = 60. The
                                    // totals were tested for zero above.
                                    double hz = double(res->modes[m].dotClock) /
                                                (double(res->modes[m].hTotal) * double(res->modes[m].vTotal));
                                    // A rate outside this range, from a driver with odd mode data,
                                    // leaves the default of 60.
                                    if (hz >= 1 && hz < 1000) r.fps = int(std::lround(hz));
                                }
                            XRRFreeCrtcInfo(ci);
                        }
                    XRRFreeOutputInfo(oi);
                }
            }
            // Monitors without an output still need a number other than 0; the first in the list
            // gets 1.
            if (r.number == 0) r.number = static_cast<std::uint32_t>(i + 1);
            raws.push_back(r);
        }
        if (res) XRRFreeScreenResources(res);
        if (mons) XRRFreeMonitors(mons);
    }
    // Without RandR, or when it lists no monitor, the whole X screen counts as one display. The
    // list is thus never empty and front() below is valid.
    if (raws.empty())
        raws.push_back({0, 0, DisplayWidth(dpy, impl_->screen), DisplayHeight(dpy, impl_->screen), true, "Screen", 1, 60,
                        std::nullopt});
    // Brings the primary monitor to the front and leaves the others in their order. With no
    // primary the first one listed takes that place, and the coordinate space is built on it.
    std::stable_partition(raws.begin(), raws.end(), [](const Raw& r) { return r.primary; });

    // Work area (a desktop's top panel plays the menu bar).
    long areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    {
        Atom workarea = impl_->atoms.netWorkarea;
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (workarea != 0 && XGetWindowProperty(dpy, impl_->root, workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                                &after, &data) == Success &&
            data && count >= 4 && format == 32) {
            // Again longs, one for each of the four values. The property holds four per desktop,
            // and reading from offset 0 takes those of the first desktop.
            long* v = reinterpret_cast<long*>(data);
            areaX = v[0], areaY = v[1], areaW = v[2], areaH = v[3];
        }
        if (data) XFree(data);
    }
    // Stays false when the server lacks DPMS or has it turned off. The power level holds for the
    // whole X server, so all screens get the same answer.
    bool asleep = false;
    {
        int ev = 0, err = 0;
        CARD16 level = 0;
        BOOL on = False;
        if (DPMSQueryExtension(dpy, &ev, &err) && DPMSInfo(dpy, &level, &on) && on) asleep = level != DPMSModeOn;
    }

    // Set before the loop, since toGlobal converts by this space; converting first would place the
    // frames by the previous layout.
    impl_->space.originBottom = raws.front().y + raws.front().h;
    impl_->space.originLeft = raws.front().x;
    for (const auto& r : raws) {
        Screen s;
        s.frame = impl_->space.toGlobal(r.x, r.y, r.w, r.h);
        s.visibleFrame = s.frame;
        if (areaW > 0 && areaH > 0) {
            // Cuts the work area to this monitor, as it spans the whole desktop. A 1920x1080
            // screen at 0,0 with a work area from y = 32 and 1048 high gives top 32 and bottom
            // 1080. Where the two don't overlap, the visible frame stays the full one.
            long top = std::max<long>(r.y, areaY), bottom = std::min<long>(r.y + r.h, areaY + areaH);
            long left = std::max<long>(r.x, areaX), right = std::min<long>(r.x + r.w, areaX + areaW);
            if (bottom > top && right > left)
                s.visibleFrame = impl_->space.toGlobal(left, top, right - left, bottom - top);
        }
        s.backingScaleFactor = 1;
        s.displayNumber = r.number;
        s.displayUUID = r.uuid;
        s.localizedName = r.name.empty() ? "Display" : r.name;
        s.maximumFramesPerSecond = r.fps;
        s.asleep = asleep;
        s.isBuiltIn = r.builtIn;
        out.push_back(s);
    }
    setScreens(std::move(out));
    // The same global frame may now mean another place in X, so the windows are framed again once
    // the new screens are set. Numbers without a live window are passed over.
    for (auto& [n, w] : impl_->wins)
        if (auto win = window(n)) backendFrame(*win);
}

Point X11WindowServer::pointFromDesktop(int x, int y) const { return impl_->space.toGlobal(x, y); }

// Handles events until none is left. The order of the tests matters: the input method comes first,
// then events of extensions and the root, then window management, and only what remains reaches
// the switch.
void X11WindowServer::pump() {
    Display* dpy = impl_->dpy;
    bool screensChanged = false;
    // The loss is tested each time round because a handler's own X call may be what finds the
    // connection broken.
    while (!impl_->lost && XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == impl_->shmCompletion) continue;  // a shared frame read: nothing to do
        // What a user's input brings about (a window presented, say) is dated by that input.
        impl_->inInput = ev.type == KeyPress || ev.type == ButtonPress || ev.type == ButtonRelease || ev.type == GenericEvent;
        // Taken before XFilterEvent, so a key the input method swallows still brings the time up
        // to date.
        if (ev.type == KeyPress) impl_->lastTime = ev.xkey.time;
        if (XFilterEvent(&ev, 0)) continue;  // the input method took it
        if (impl_->hasRandr && (ev.type == impl_->randrEvent + RRScreenChangeNotify || ev.type == impl_->randrEvent + RRNotify)) {
            // Xlib caches the screen size; without this call DisplayWidth and DisplayHeight would
            // go on giving the old one.
            XRRUpdateConfiguration(&ev);
            screensChanged = true;
            continue;
        }
        if (impl_->hasSaver && ev.type == impl_->saverEvent + ScreenSaverNotify) {
            const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(ev);
            const bool on = notify.state == ScreenSaverOn;
            // Cycling only swaps one saver for another. Dropping it and repeated states makes
            // sleep and wake notifications alternate strictly.
            if (notify.state == ScreenSaverCycle || on == impl_->saverOn) continue;
            // Stored before restacking, so that code called from there sees the new state.
            impl_->saverOn = on;
            backendRestack();
            NotificationCenter::defaultCenter().post(on ? screensDidSleepNotification : screensDidWakeNotification);
            continue;
        }
        if (ev.type == ConfigureNotify && ev.xconfigure.window == impl_->root) {
            if (impl_->hasRandr) XRRUpdateConfiguration(&ev);
            screensChanged = true;
            continue;
        }
        if (impl_->hasXFixes && ev.type == impl_->xfixesEvent + XFixesSelectionNotify) {
            selectionOwnerChanged(ev);
            continue;
        }
        if (ev.type == GenericEvent && impl_->xiOpcode && ev.xcookie.extension == impl_->xiOpcode) {
            // The payload of a generic event is fetched separately and must be freed. When the
            // fetch fails there is nothing to handle or free. The handlers get a pointer that is
            // invalid after XFreeEventData.
            if (XGetEventData(dpy, &ev.xcookie)) {
                const int type = ev.xcookie.evtype;
                if (type == XI_RawMotion || type == XI_RawButtonPress || type == XI_RawButtonRelease)
                    rawPointerEvent(type, ev.xcookie.data);
                else
                    deviceEventFromXI2(type, ev.xcookie.data);
                XFreeEventData(dpy, &ev.xcookie);
            }
            continue;
        }
        // Number 0 stands for a window that isn't ours, the root and the utility window included.
        auto found = impl_->byXid.find(ev.xany.window);
        std::int64_t number = found == impl_->byXid.end() ? 0 : found->second;
        if (handleWindowManagement(ev, number)) continue;
        switch (ev.type) {
            case Expose:
                // Exposes come in a series whose count falls to 0 with the last one, so a window
                // uncovered in several pieces is presented once.
                if (number && ev.xexpose.count == 0)
                    if (auto w = window(number)) present(*w, true);
                break;
            case ButtonPress:
            case ButtonRelease: {
                DeviceEvent d;
                d.kind = ev.type == ButtonPress ? DeviceEvent::buttonPress : DeviceEvent::buttonRelease;
                d.window = ev.xbutton.window;
                d.rootX = ev.xbutton.x_root, d.rootY = ev.xbutton.y_root;
                d.button = ev.xbutton.button;
                d.state = ev.xbutton.state;
                d.time = ev.xbutton.time;
                handleDeviceEvent(d);
                break;
            }
            case MotionNotify: {
                DeviceEvent d;
                d.window = ev.xmotion.window;
                d.rootX = ev.xmotion.x_root, d.rootY = ev.xmotion.y_root;
                d.state = ev.xmotion.state;
                d.time = ev.xmotion.time;
                handleDeviceEvent(d);
                break;
            }
            case LeaveNotify: {
                // The pointer left for no window of ours (or another program's): what it hovered
                // is left. Crossings caused by grabs and into child windows are not leaving.
                if (ev.xcrossing.mode != NotifyNormal || ev.xcrossing.detail == NotifyInferior) break;
                // Scroll valuators are running totals that can move on while the pointer is over
                // other programs. Measuring from the old value would make the first scroll after
                // the return jump.
                for (auto& [id, dev] : impl_->scrollDevices) dev.decoder.reset();
                Event e;
                e.timestamp = eventTime();
                e.screenLocation = impl_->space.toGlobal(ev.xcrossing.x_root, ev.xcrossing.y_root);
                e.modifierFlags = fromXModifiers(ev.xcrossing.state);
                e.type = EventType::mouseMoved;
                // Sent as a move with window number 0, so no window is named as the one under the
                // pointer.
                dispatch(e, 0);
                break;
            }
            case KeyPress:
            case KeyRelease: {
                // Index 0 is the keysym without modifiers, so Shift+1 still maps to the 1 key; the
                // modifiers travel separately in mods. Shift+Tab arrives as its own keysym on many
                // layouts and is folded back into Tab.
                KeySym sym = XLookupKeysym(&ev.xkey, 0);
                if (sym == XK_ISO_Left_Tab) sym = XK_Tab;
                auto code = KeyCode::fromX11Keysym(sym);
                std::uint32_t mods = fromXModifiers(ev.xkey.state);
                if (ev.xkey.window == impl_->root) {
                    // The pointer may have moved over no window of ours since we last heard of it:
                    // a hot key's handler reads where it is now (the stage opens on that screen).
                    if (ev.xkey.same_screen)
                        setPointerState(impl_->space.toGlobal(ev.xkey.x_root, ev.xkey.y_root), pressedMouseButtons());
                    // Keys reported on the root are hot keys and are not dispatched to a window.
                    // The release is dropped, so a handler runs on the press alone.
                    if (ev.type == KeyPress && code) hotKeyPressed(*code, mods);
                    break;
                }
                Event e;
                e.type = ev.type == KeyPress ? EventType::keyDown : EventType::keyUp;
                e.timestamp = eventTime();
                e.screenLocation = mouseLocation();
                // A key without a known code is still sent, marked 0xffff, since it may carry
                // typed text.
                e.keyCode = code.value_or(0xffff);
                e.modifierFlags = mods;
                if (ev.type == KeyPress) e.characters = typedText(ev, number);
                dispatch(e, number);
                break;
            }
            default: break;
        }
    }
    // Cleared after the last event, so work done outside this loop isn't dated by input that is
    // long over.
    impl_->inInput = false;
    if (impl_->lost) {
        // Returns before the screens are read again, as a dead connection would answer with
        // nothing useful.
        stopReading();
        return;
    }
    // One change of layout brings a burst of notices. Rebuilding once after the loop covers them
    // all and avoids querying the server for states in between.
    if (screensChanged) refreshScreens();
}

}  // namespace platform
