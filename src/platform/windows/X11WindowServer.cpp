#include "platform/windows/X11WindowServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/ClickCounter.h"
#include "platform/windows/DisplayFailure.h"
#include "platform/windows/KeyCodes.h"

// X headers last: they define macros (None, Bool, Status, Always...) and global Window/Screen.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/shape.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>

#include "platform/windows/UriList.h"

namespace platform {

namespace {
Logger& log() {
    static Logger l("dev.tolvin.vantor", "windows");
    return l;
}

int gGrabFailed = 0;
int grabErrorHandler(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) gGrabFailed = 1;
    return 0;
}

// X errors about our own windows (a window destroyed by a test, a race with the server) are
// logged, never fatal.
int quietErrorHandler(Display*, XErrorEvent* e) {
    log().debug("X error " + std::to_string(int(e->error_code)) + " on request " + std::to_string(int(e->request_code)));
    return 0;
}

unsigned int xModifiers(std::uint32_t m) {
    unsigned int x = 0;
    if (m & ModifierFlags::shift) x |= ShiftMask;
    if (m & ModifierFlags::control) x |= ControlMask;
    if (m & ModifierFlags::option) x |= Mod1Mask;
    if (m & ModifierFlags::command) x |= Mod4Mask;
    return x;
}

std::uint32_t fromXModifiers(unsigned int x) {
    std::uint32_t m = 0;
    if (x & ShiftMask) m |= ModifierFlags::shift;
    if (x & ControlMask) m |= ModifierFlags::control;
    if (x & Mod1Mask) m |= ModifierFlags::option;
    if (x & Mod4Mask) m |= ModifierFlags::command;
    if (x & LockMask) m |= ModifierFlags::capsLock;
    return m;
}

// A UUID-shaped hash of some bytes: the same bytes always give the same string.
std::string uuidFromBytes(const std::string& name) {
    std::uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull;
    for (unsigned char c : name) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 + c) * 6364136223846793005ull + 1442695040888963407ull;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-8%03X-%012llX", unsigned(h1 >> 32), unsigned((h1 >> 16) & 0xffff),
                  unsigned(h1 & 0xfff), unsigned(h2 >> 52), static_cast<unsigned long long>(h2 & 0xffffffffffffull));
    return buf;
}
// The UUID of a monitor's display: a hash of the EDID base block of its first output. Absent when
// the output has no EDID or what it holds is not one (too short, no EDID header).
std::optional<std::string> edidUUID(Display* dpy, RROutput output) {
    if (!output) return std::nullopt;
    Atom edid = XInternAtom(dpy, "EDID", True);
    if (edid == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> uuid;
    // 128 bytes are the base block; ask for them alone.
    if (XRRGetOutputProperty(dpy, output, edid, 0, 32, False, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
        data && format == 8 && count >= 128) {
        static constexpr unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
        if (std::equal(header, header + 8, data)) uuid = uuidFromBytes(std::string(reinterpret_cast<const char*>(data), 128));
    }
    if (data) XFree(data);
    return uuid;
}
// A laptop's own panel: the output's RandR connector type says "Panel", or, where the driver sets
// no such property, its name is that of an internal connector (eDP, LVDS, DSI).
bool builtInPanel(Display* dpy, RROutput output, const char* outputName) {
    if (!output) return false;
    bool panel = false;
    if (Atom connector = XInternAtom(dpy, "ConnectorType", True); connector != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XRRGetOutputProperty(dpy, output, connector, 0, 1, False, False, AnyPropertyType, &type, &format, &count,
                                 &after, &data) == Success &&
            data && type == XA_ATOM && format == 32 && count == 1) {
            if (char* name = XGetAtomName(dpy, static_cast<Atom>(*reinterpret_cast<long*>(data)))) {
                panel = std::string_view(name) == "Panel";
                XFree(name);
            }
        }
        if (data) XFree(data);
    }
    if (panel || !outputName) return panel;
    const std::string_view name(outputName);
    for (std::string_view prefix : {"eDP", "LVDS", "DSI"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}
}  // namespace

struct X11WindowServer::Impl {
    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int randrEvent = -1;
    bool hasRandr = false;
    int saverEvent = -1;
    bool hasSaver = false;
    bool saverOn = false;
    double originBottom = 0;  // X y of the first screen's bottom edge
    double originLeft = 0;    // X x of the first screen's left edge
    struct Win {
        ::Window xid = 0;
        GC gc = nullptr;
        bool mapped = false;
        bool overrideRedirect = true;
        bool trayIcon = false;  // embedded in a system tray: the tray maps and places it
        bool managed = false;   // framed and focused by the window manager
        bool wantsFocus = false;  // managed: activate once the window manager has mapped it
        bool iconic = false;      // managed: iconified (asked by us, or unmapped by the window manager)
        ::Window frame = 0;       // managed: the window manager's frame around it (0: none yet)
        unsigned long userTime = 0;  // managed: the time of the activation asked for last
        std::size_t shapeHash = 0;  // bounding shape last set (0: none)
        // The shown runs of each pixel row the shape was made from, so a frame that changed a
        // few rows scans only those.
        std::vector<std::vector<std::pair<int, int>>> shapeRows;
        std::vector<std::pair<int, int>> shapeScratch;  // one row's runs while they are read
        int shapeWidth = 0;
        double shapeAlpha = -1;
        std::vector<std::uint32_t> upload;  // kept between frames: a frame allocates nothing
        XIC ic = nullptr;       // input context when an input method runs
        bool desktopLayer = false;  // made a desktop-level window when first shown
        bool maximizedOverMonitor = false;  // a desktop-level window asked maximized (backendFrame)
    };
    // Selections (CLIPBOARD, PRIMARY) we serve and read.
    struct Selection {
        Atom atom = 0;
        bool owned = false;
        std::string text;
        std::vector<std::string> paths;
        std::string png;  // an image, encoded once when written
        std::int64_t changes = 0;
    };
    Selection clipboard, primary;
    Selection xdnd;  // XdndSelection: what our drag carries
    ::Window utility = 0;        // unmapped window that owns our selections and receives conversions
    bool hasXFixes = false;
    int xfixesEvent = 0;
    Atom cmSelection = 0;        // _NET_WM_CM_S<screen>
    Atom dndSelection = 0;       // XdndSelection: claimed by whoever starts a drag
    std::optional<std::pair<std::int64_t, bool>> dragTypesKnown;  // drag pasteboard count, offers files
    bool compositor = false;
    bool restackPosted = false;
    XIM im = nullptr;
    std::map<ui::Cursor, ::Cursor> cursors;
    // A drag from another program over one of our windows (XDND).
    struct Dnd {
        ::Window source = 0;
        std::int64_t window = 0;
        bool files = false, text = false, image = false;
        bool accepted = false;
        Point at{};
    };
    std::optional<Dnd> dnd;
    // A drag of ours out to other programs (XDND source). The press that started it holds X's
    // implicit grab, so its motions and release keep coming to our window wherever they go.
    struct DragOut {
        ui::DragItem item;
        std::vector<Atom> types;
        ::Window target = 0;      // the XdndAware window under the pointer (0: none)
        ::Window sendTo = 0;      // the target, or its XdndProxy
        int version = 5;
        std::int64_t ours = 0;    // our window under the pointer (handled here, not over XDND)
        bool waitingStatus = false, accepted = false, moved = false, released = false;
        int rootX = 0, rootY = 0;
        std::shared_ptr<Window> preview;
        std::shared_ptr<Timer> giveUp;  // the target never answered the release
    };
    std::optional<DragOut> dragOut;
    ::Window dropTarget = 0;      // the window our last drop went to, until it finishes
    unsigned long lastTime = 0;   // server time of the last pointer or key event
    bool inInput = false;         // an input event (key, button, pointer) is being handled now
    std::int64_t pressWindow = 0; // the window of the last left press
    // XInput2: the extension's opcode (0: core events only) and each device's scroll decoder.
    int xiOpcode = 0;
    struct ScrollDevice {
        bool known = false;
        ScrollDecoder decoder;
    };
    std::map<int, ScrollDevice> scrollDevices;
    std::shared_ptr<Timer> scrollEnd;
    std::int64_t scrollWindow = 0;
    Point scrollAt{};
    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }
    bool creatingTrayIcon = false;
    bool lost = false;          // the connection to the X server broke
    bool lostReported = false;  // and onConnectionLost was handed to the loop
    ::Window focusBefore = 0;  // the focus our key window took over
    int focusRevertBefore = RevertToPointerRoot;
    std::map<std::int64_t, Win> wins;
    std::set<std::int64_t> presentedElsewhere;  // windows a swapchain draws
    std::map<::Window, std::int64_t> byXid;
    std::shared_ptr<RunLoopSource> source;
    std::shared_ptr<RunLoopObserver> observer;
    std::shared_ptr<Timer> sampler;
    // Raw pointer events on the root (XInput2.1 or later) tell that the pointer moved or a button
    // changed anywhere on the screen, grabs or not; the position is then read once per batch.
    bool rawSelected = false;
    std::uint64_t pointerReads = 0;
    std::uint32_t lastButtons = 0;
    Point lastPointer{};
    ClickCounter clicks;  // X tells single presses: the series is counted here
    bool sampledOutside = false;
    // The buttons held now went down outside our windows: another program holds the pointer (a
    // drag source, say), so X sends us nothing even over our windows.
    bool pressedElsewhere = false;
    std::vector<std::pair<std::weak_ptr<StatusItem>, std::shared_ptr<Window>>> statusWindows;

    Point toGlobal(int x, int y) const { return {double(x) - originLeft, originBottom - double(y)}; }
    // Global rect -> X top-left rectangle.
    void toX(const Rect& r, int& x, int& y, unsigned& w, unsigned& h) const {
        x = int(std::lround(r.minX() + originLeft));
        y = int(std::lround(originBottom - r.maxY()));
        w = unsigned(std::max<long>(1, std::lround(r.width())));
        h = unsigned(std::max<long>(1, std::lround(r.height())));
    }
};

namespace {
// Xlib ends the process after a broken connection: its default I/O error handler exits, and so
// does the default exit handler. Both are replaced; the display then only answers with errors,
// which every call here tolerates, and the server stops reading.
int ioErrorHandler(Display*) { return 0; }
void connectionLost(Display*, void* data) {
    auto* lost = static_cast<bool*>(data);
    if (!*lost) log().error("the connection to the X server broke; windows stop here");
    *lost = true;
}
}  // namespace

std::shared_ptr<X11WindowServer> X11WindowServer::connect(const char* display, std::string* why) {
    Display* dpy = XOpenDisplay(display);
    if (!dpy) {
        if (why) *why = describeDisplayFailure(display ? display : std::getenv("DISPLAY"));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->dpy = dpy;
    impl->screen = DefaultScreen(dpy);
    impl->root = RootWindow(dpy, impl->screen);
    XVisualInfo vi;
    int shapeEvent = 0, shapeError = 0;
    if (!XMatchVisualInfo(dpy, impl->screen, 32, TrueColor, &vi) || !XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
        if (why) *why = std::string("the X server on \"") + DisplayString(dpy) + "\" has no 32-bit TrueColor visual or no Shape extension";
        XCloseDisplay(dpy);
        return nullptr;
    }
    XSetErrorHandler(quietErrorHandler);
    XSetIOErrorHandler(ioErrorHandler);  // process-wide; each display's exit handler decides
    XSetIOErrorExitHandler(dpy, connectionLost, &impl->lost);
    impl->visual = vi.visual;
    impl->colormap = XCreateColormap(dpy, impl->root, vi.visual, AllocNone);
    int errorBase = 0;
    impl->hasRandr = XRRQueryExtension(dpy, &impl->randrEvent, &errorBase);
    if (impl->hasRandr) XRRSelectInput(dpy, impl->root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // The screen saver coming on and going off: the screens sleep and wake, and a locker may
    // stand over them.
    impl->hasSaver = XScreenSaverQueryExtension(dpy, &impl->saverEvent, &errorBase);
    if (impl->hasSaver) {
        XScreenSaverSelectInput(dpy, impl->root, ScreenSaverNotifyMask);
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (info && XScreenSaverQueryInfo(dpy, impl->root, info)) impl->saverOn = info->state == ScreenSaverOn;
        if (info) XFree(info);
    }

    impl->utility = XCreateWindow(dpy, impl->root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(dpy, impl->utility, PropertyChangeMask);
    impl->clipboard.atom = impl->atom("CLIPBOARD");
    impl->primary.atom = XA_PRIMARY;
    impl->cmSelection = impl->atom(("_NET_WM_CM_S" + std::to_string(impl->screen)).c_str());
    impl->dndSelection = impl->atom("XdndSelection");
    int fixesError = 0;
    impl->hasXFixes = XFixesQueryExtension(dpy, &impl->xfixesEvent, &fixesError);
    if (impl->hasXFixes) {
        const unsigned long mask = XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask;
        for (Atom a : {impl->clipboard.atom, impl->primary.atom, impl->cmSelection, impl->dndSelection})
            XFixesSelectSelectionInput(dpy, impl->root, a, mask);
    }
    impl->compositor = XGetSelectionOwner(dpy, impl->cmSelection) != 0;
    impl->xdnd.atom = impl->atom("XdndSelection");
    // XInput2.1 or later carries scroll valuators; with it, pointer events on our windows come
    // as XInput2 events (X then sends them no core ones).
    int xiEvent = 0, xiError = 0, xiOpcode = 0;
    if (XQueryExtension(dpy, "XInputExtension", &xiOpcode, &xiEvent, &xiError)) {
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1))) impl->xiOpcode = xiOpcode;
    }
    // Other programs' windows restacking: ours at high levels go back on top.
    // The root's own configure notices tell of RandR monitors set or deleted (they bring no RandR event).
    XSelectInput(dpy, impl->root, SubstructureNotifyMask | StructureNotifyMask);
    // An input method when one runs (XMODIFIERS), else Xlib's own (compose sequences); without
    // either, keys map through the keyboard layout alone.
    XSetLocaleModifiers("");
    impl->im = XOpenIM(dpy, nullptr, nullptr, nullptr);

    std::shared_ptr<X11WindowServer> server(new X11WindowServer(std::move(impl)));
    server->refreshScreens();
    if (const char* notch = std::getenv("VANTOR_VIRTUAL_NOTCH")) {
        double w = 0, h = 0;
        if (std::sscanf(notch, "%lfx%lf", &w, &h) == 2 && w > 0 && h > 0 && !server->screens().empty() &&
            server->screens().front().displayNumber)
            server->setVirtualNotch(*server->screens().front().displayNumber, VirtualNotch{w, h});
    }
    std::weak_ptr<X11WindowServer> weak = server;
    server->impl_->source = RunLoop::main().addSource(ConnectionNumber(dpy), FdEvents::readable, [weak](std::uint32_t) {
        if (auto s = weak.lock()) s->pump();
    });
    // Xlib may hold events it read while answering a request; drain them before the loop sleeps.
    server->impl_->observer = RunLoop::main().addObserver(-1000, [weak] {
        if (auto s = weak.lock()) {
            if (s->impl_->lost) return s->stopReading();
            XFlush(s->impl_->dpy);
            if (XPending(s->impl_->dpy)) s->pump();
        }
    });
    return server;
}

X11WindowServer::X11WindowServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    setHasCompositor(impl_->compositor);
}

X11WindowServer::~X11WindowServer() {
    if (impl_->source) impl_->source->invalidate();
    if (impl_->observer) impl_->observer->invalidate();
    if (impl_->sampler) impl_->sampler->invalidate();
    if (impl_->scrollEnd) impl_->scrollEnd->invalidate();
    if (impl_->dragOut && impl_->dragOut->giveUp) impl_->dragOut->giveUp->invalidate();
    impl_->statusWindows.clear();
    for (auto& [n, w] : impl_->wins) {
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
    if (!impl_->lost) XSync(impl_->dpy, False);
}

bool X11WindowServer::isConnected() const { return !impl_->lost; }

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

unsigned long X11WindowServer::xWindow(std::int64_t number) const {
    auto it = impl_->wins.find(number);
    return it == impl_->wins.end() ? 0 : it->second.xid;
}

X11WindowServer::NativeWindow X11WindowServer::nativeWindow(std::int64_t number) const {
    unsigned long xid = xWindow(number);
    if (!xid || !isConnected()) return {};
    return {impl_->dpy, XGetXCBConnection(impl_->dpy), xid};
}

void X11WindowServer::setPresentedElsewhere(std::int64_t number, bool elsewhere) {
    if (elsewhere)
        impl_->presentedElsewhere.insert(number);
    else
        impl_->presentedElsewhere.erase(number);
}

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
            Raw r{mons[i].x, mons[i].y, mons[i].width, mons[i].height, mons[i].primary != 0, {}, 0, 60, std::nullopt};
            // Any client names monitors: the name is shown and stored, so it must be text.
            if (char* nm = XGetAtomName(dpy, mons[i].name)) {
                r.name = repairUTF8(nm);
                XFree(nm);
            }
            if (mons[i].noutput > 0) {
                r.number = static_cast<std::uint32_t>(mons[i].outputs[0]);
                r.uuid = edidUUID(dpy, mons[i].outputs[0]);
            }
            if (res && mons[i].noutput > 0) {
                if (XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, mons[i].outputs[0])) {
                    r.builtIn = builtInPanel(dpy, mons[i].outputs[0], oi->name);
                    if (oi->crtc)
                        if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, oi->crtc)) {
                            for (int m = 0; m < res->nmode; ++m)
                                if (res->modes[m].id == ci->mode && res->modes[m].hTotal && res->modes[m].vTotal) {
                                    double hz = double(res->modes[m].dotClock) /
                                                (double(res->modes[m].hTotal) * double(res->modes[m].vTotal));
                                    if (hz >= 1 && hz < 1000) r.fps = int(std::lround(hz));
                                }
                            XRRFreeCrtcInfo(ci);
                        }
                    XRRFreeOutputInfo(oi);
                }
            }
            if (r.number == 0) r.number = static_cast<std::uint32_t>(i + 1);
            raws.push_back(r);
        }
        if (res) XRRFreeScreenResources(res);
        if (mons) XRRFreeMonitors(mons);
    }
    if (raws.empty())
        raws.push_back({0, 0, DisplayWidth(dpy, impl_->screen), DisplayHeight(dpy, impl_->screen), true, "Screen", 1, 60,
                        std::nullopt});
    std::stable_partition(raws.begin(), raws.end(), [](const Raw& r) { return r.primary; });

    // Work area (a desktop's top panel plays the menu bar).
    long areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    {
        Atom workarea = XInternAtom(dpy, "_NET_WORKAREA", True);
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (workarea != 0 && XGetWindowProperty(dpy, impl_->root, workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                                &after, &data) == Success &&
            data && count >= 4 && format == 32) {
            long* v = reinterpret_cast<long*>(data);
            areaX = v[0], areaY = v[1], areaW = v[2], areaH = v[3];
        }
        if (data) XFree(data);
    }
    bool asleep = false;
    {
        int ev = 0, err = 0;
        CARD16 level = 0;
        BOOL on = False;
        if (DPMSQueryExtension(dpy, &ev, &err) && DPMSInfo(dpy, &level, &on) && on) asleep = level != DPMSModeOn;
    }

    impl_->originBottom = raws.front().y + raws.front().h;
    impl_->originLeft = raws.front().x;
    const double ox = impl_->originLeft;
    for (const auto& r : raws) {
        Screen s;
        s.frame = Rect{double(r.x) - ox, impl_->originBottom - double(r.y + r.h), double(r.w), double(r.h)};
        s.visibleFrame = s.frame;
        if (areaW > 0 && areaH > 0) {
            long top = std::max<long>(r.y, areaY), bottom = std::min<long>(r.y + r.h, areaY + areaH);
            long left = std::max<long>(r.x, areaX), right = std::min<long>(r.x + r.w, areaX + areaW);
            if (bottom > top && right > left)
                s.visibleFrame = Rect{double(left) - ox, impl_->originBottom - double(bottom), double(right - left), double(bottom - top)};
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
    for (auto& [n, w] : impl_->wins)
        if (auto win = window(n)) backendFrame(*win);
}

void X11WindowServer::backendCreate(Window& w) {
    Display* dpy = impl_->dpy;
    XSetWindowAttributes a{};
    a.colormap = impl_->colormap;
    a.border_pixel = 0;
    a.background_pixel = 0;
    bool managed = (w.styleMask() & StyleMask::titled) != 0 && !w.isPanel();
    bool tray = impl_->creatingTrayIcon;
    a.override_redirect = (managed || tray) ? False : True;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | VisibilityChangeMask | StructureNotifyMask | LeaveWindowMask |
                   (managed ? FocusChangeMask | PropertyChangeMask : 0);
    int x, y;
    unsigned width, height;
    impl_->toX(w.frame(), x, y, width, height);
    ::Window xid = XCreateWindow(dpy, impl_->root, x, y, width, height, 0, 32, InputOutput, impl_->visual,
                                 CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    if (!w.title().empty()) XStoreName(dpy, xid, w.title().c_str());
    XClassHint hint{const_cast<char*>("vantor"), const_cast<char*>("Vantor")};
    XSetClassHint(dpy, xid, &hint);
    Impl::Win win;
    win.xid = xid;
    win.gc = XCreateGC(dpy, xid, 0, nullptr);
    win.overrideRedirect = !managed && !tray;
    win.trayIcon = tray;
    if (tray) {
        // XEmbed protocol version 0, mapped by the embedder.
        unsigned long info[2] = {0, 1};
        Atom xembedInfo = XInternAtom(dpy, "_XEMBED_INFO", False);
        XChangeProperty(dpy, xid, xembedInfo, xembedInfo, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info), 2);
        // The size the icon wants: an embedder that reads the hints (GTK's socket, so trayer) gives
        // a window without them a single pixel.
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            hints->flags = PMinSize | PBaseSize;
            hints->min_width = hints->base_width = width;
            hints->min_height = hints->base_height = height;
            XSetWMNormalHints(dpy, xid, hints);
            XFree(hints);
        }
    }
    win.managed = managed;
    if (managed) setManagedHints(w, xid);
    if (!tray) {
        // Other programs may drop on us (XDND version 5).
        unsigned long version = 5;
        XChangeProperty(dpy, xid, impl_->atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
    }
    if (impl_->xiOpcode) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_ButtonPress);
        XISetMask(bits, XI_ButtonRelease);
        XISetMask(bits, XI_Motion);
        XISetMask(bits, XI_DeviceChanged);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(dpy, xid, &mask, 1);
    }
    if (impl_->im)
        win.ic = XCreateIC(impl_->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xid, XNFocusWindow,
                           xid, nullptr);
    impl_->wins[w.windowNumber()] = win;
    impl_->byXid[xid] = w.windowNumber();
    if (w.ignoresMouseEvents() || w.inputInsets() != EdgeInsets{}) backendInputShape(w);
    XFlush(dpy);
}

void X11WindowServer::backendDestroy(Window& w) {
    impl_->presentedElsewhere.erase(w.windowNumber());
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    if (it->second.ic) XDestroyIC(it->second.ic);
    if (it->second.gc) XFreeGC(impl_->dpy, it->second.gc);
    XDestroyWindow(impl_->dpy, it->second.xid);
    impl_->byXid.erase(it->second.xid);
    impl_->wins.erase(it);
    XFlush(impl_->dpy);
}

bool X11WindowServer::screenSaverOn() const { return impl_->saverOn; }

void X11WindowServer::backendStaysBelowChanged() { backendRestack(); }

void X11WindowServer::backendRestack() {
    Display* dpy = impl_->dpy;
    auto ordered = orderedWindows();  // front to back
    std::map<std::int64_t, bool> shown;
    for (auto& w : ordered) shown[w->windowNumber()] = true;
    for (auto& [n, win] : impl_->wins) {
        if (win.trayIcon) continue;  // the tray maps and stacks it
        bool want = shown.count(n) != 0;
        // An iconified window ordered front again (no longer miniaturized) is mapped: ICCCM's
        // request to bring it back.
        bool restore = false;
        if (want && win.managed && win.iconic)
            if (auto w = window(n)) restore = !w->isMiniaturized();
        if (want && (!win.mapped || restore)) {
            if (!win.mapped && !win.desktopLayer)
                if (auto w = window(n); w && w->level() == WindowLevel::aboveDesktop) makeDesktopLayer(*w);
            XMapWindow(dpy, win.xid);
            win.mapped = true;
        } else if (!want && win.mapped) {
            XUnmapWindow(dpy, win.xid);
            win.mapped = false;
        }
    }
    // Below a locker (the session locked, or the screen saver on): front to back, each lowered
    // to the bottom in turn, so ours keep their order under every other program's window.
    if (staysBelowOthers() || impl_->saverOn) {
        for (auto& w : ordered) {
            auto found = impl_->wins.find(w->windowNumber());
            if (found != impl_->wins.end() && !found->second.trayIcon && !found->second.managed) XLowerWindow(dpy, found->second.xid);
        }
        XFlush(dpy);
        return;
    }
    // Back to front: raising each in turn leaves the front-most on top; negative levels go below
    // everything, the lowest last.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        if ((*it)->level() < 0) continue;
        auto found = impl_->wins.find((*it)->windowNumber());
        // Managed windows are stacked by the window manager (their X window is inside its frame).
        if (found != impl_->wins.end() && !found->second.trayIcon && !found->second.managed) XRaiseWindow(dpy, found->second.xid);
    }
    for (auto& w : ordered) {
        if (w->level() >= 0) continue;
        auto found = impl_->wins.find(w->windowNumber());
        if (found != impl_->wins.end()) XLowerWindow(dpy, found->second.xid);
    }
    XFlush(dpy);
}

bool X11WindowServer::fillsAMonitor(const Window& w) const {
    return std::any_of(screens().begin(), screens().end(), [&](const Screen& s) { return s.frame == w.frame(); });
}

// A managed desktop-level window filling a monitor is kept maximized: openbox takes an undecorated
// window filling a monitor for an old-style full-screen one and lifts it over every other window
// while the focus is elsewhere (on another monitor, or nowhere), whatever its below state says; a
// maximized one stays in its layer. Any other size is asked of it unmaximized, which the manager
// would otherwise refuse.
void X11WindowServer::backendFrame(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || it->second.trayIcon) return;
    Impl::Win& win = it->second;
    const bool maximize = win.desktopLayer && win.managed && fillsAMonitor(w);
    auto setMaximized = [&](bool on) {
        for (const char* m : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
            setNetState(w.windowNumber(), m, on);
        win.maximizedOverMonitor = on;
    };
    if (win.maximizedOverMonitor && !maximize) setMaximized(false);
    int x, y;
    unsigned width, height;
    impl_->toX(w.frame(), x, y, width, height);
    XMoveResizeWindow(impl_->dpy, win.xid, x, y, width, height);
    if (maximize && !win.maximizedOverMonitor) setMaximized(true);
    XFlush(impl_->dpy);
}

namespace {
// An empty input shape: presses and motion go to whatever lies below.
void clearInputShape(Display* dpy, ::Window xid) { XShapeCombineRectangles(dpy, xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted); }
}  // namespace

void X11WindowServer::backendInputShape(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    const EdgeInsets& in = w.inputInsets();
    if (w.ignoresMouseEvents()) {
        clearInputShape(impl_->dpy, it->second.xid);
    } else if (in != EdgeInsets{}) {
        // Window-local points, top-left origin (X11 windows here are one pixel a point).
        const Rect f = w.frame();
        XRectangle body{short(std::lround(in.leading)), short(std::lround(in.top)),
                        static_cast<unsigned short>(std::max(1L, std::lround(f.width() - in.horizontal()))),
                        static_cast<unsigned short>(std::max(1L, std::lround(f.height() - in.vertical())))};
        XShapeCombineRectangles(impl_->dpy, it->second.xid, ShapeInput, 0, 0, &body, 1, ShapeSet, Unsorted);
    } else
        XShapeCombineMask(impl_->dpy, it->second.xid, ShapeInput, 0, 0, 0 /* None: the default shape */, ShapeSet);
    XFlush(impl_->dpy);
}

void X11WindowServer::backendAlpha(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it != impl_->wins.end() && it->second.managed) {
        const Atom opacity = impl_->atom("_NET_WM_WINDOW_OPACITY");
        if (w.alphaValue() >= 1) {
            XDeleteProperty(impl_->dpy, it->second.xid, opacity);
        } else {
            const unsigned long value = static_cast<unsigned long>(std::clamp(w.alphaValue(), 0.0, 1.0) * 0xffffffffu);
            XChangeProperty(impl_->dpy, it->second.xid, opacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
        XFlush(impl_->dpy);
        return;
    }
    present(w, true);
}

void X11WindowServer::backendPresent(Window& w) { present(w, false); }

// Sends the window's image, or only the part its last drawing changed (the server keeps the rest).
void X11WindowServer::present(Window& w, bool whole) {
    auto it = impl_->wins.find(w.windowNumber());
    ImageRef img = w.contentImage();
    if (it == impl_->wins.end() || !img || impl_->presentedElsewhere.count(w.windowNumber())) return;
    const Rect bounds(0, 0, img->width(), img->height());
    if (whole) {
        putPixels(w, bounds, true);
        return;
    }
    for (const Rect& part : w.changedPixelRects()) putPixels(w, part.intersection(bounds), false);
}

// Sends one rectangle of the window's image (in its pixels).
void X11WindowServer::putPixels(Window& w, const Rect& area, bool whole) {
    auto it = impl_->wins.find(w.windowNumber());
    ImageRef img = w.contentImage();
    if (it == impl_->wins.end() || !img || area.isEmpty()) return;
    const int width = img->width();
    const int x0 = int(area.minX()), y0 = int(area.minY());
    const int rw = int(area.maxX()) - x0, rh = int(area.maxY()) - y0;
    if (rw <= 0 || rh <= 0) return;
    // A managed window's alpha is its _NET_WM_WINDOW_OPACITY, which the compositor applies.
    double alpha = it->second.managed ? 1.0 : w.alphaValue();
    updateBoundingShape(w, *img, alpha, whole ? nullptr : &area);
    // Premultiplied RGBA -> the server's 32-bit BGRA (ARGB in a little-endian word).
    auto& buf = it->second.upload;
    const std::size_t need = std::size_t(rw) * std::size_t(rh);
    if (buf.size() < need) buf.resize(need);
    const std::uint8_t* src = img->pixels();
    for (int y = 0; y < rh; ++y) {
        const std::uint8_t* p = src + (std::size_t(y0 + y) * width + x0) * 4;
        std::uint32_t* q = buf.data() + std::size_t(y) * rw;
        if (alpha >= 1) {
            for (int x = 0; x < rw; ++x, p += 4)
                q[x] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        } else {
            // Fixed point: premultiplied channels stay within the scaled alpha.
            const std::uint32_t k = std::uint32_t(std::clamp(alpha, 0.0, 1.0) * 65536.0 + 0.5);
            auto scale = [k](std::uint8_t c) { return (std::uint32_t(c) * k + 32768) >> 16; };
            for (int x = 0; x < rw; ++x, p += 4)
                q[x] = scale(p[3]) << 24 | scale(p[0]) << 16 | scale(p[1]) << 8 | scale(p[2]);
        }
    }
    XImage xi{};
    xi.width = rw;
    xi.height = rh;
    xi.format = ZPixmap;
    xi.data = reinterpret_cast<char*>(buf.data());
    xi.byte_order = LSBFirst;
    xi.bitmap_unit = 32;
    xi.bitmap_bit_order = LSBFirst;
    xi.bitmap_pad = 32;
    xi.depth = 32;
    xi.bytes_per_line = rw * 4;
    xi.bits_per_pixel = 32;
    xi.red_mask = impl_->visual->red_mask;
    xi.green_mask = impl_->visual->green_mask;
    xi.blue_mask = impl_->visual->blue_mask;
    if (!XInitImage(&xi)) return;
    XPutImage(impl_->dpy, it->second.xid, it->second.gc, &xi, 0, 0, x0, y0, unsigned(rw), unsigned(rh));
    XFlush(impl_->dpy);
}

bool X11WindowServer::backendHasKey(std::uint16_t keyCode) const {
    auto sym = KeyCode::toX11Keysym(keyCode);
    return sym && XKeysymToKeycode(impl_->dpy, *sym) != 0;
}

bool X11WindowServer::backendGrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    auto sym = KeyCode::toX11Keysym(keyCode);
    if (!sym) return false;
    ::KeyCode code = XKeysymToKeycode(impl_->dpy, *sym);
    if (!code) return false;
    unsigned int mods = xModifiers(modifiers);
    const unsigned int variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    XSync(impl_->dpy, False);
    gGrabFailed = 0;
    auto old = XSetErrorHandler(grabErrorHandler);
    for (unsigned v : variants) XGrabKey(impl_->dpy, code, mods | v, impl_->root, True, GrabModeAsync, GrabModeAsync);
    XSync(impl_->dpy, False);
    XSetErrorHandler(old);
    if (gGrabFailed) {
        for (unsigned v : variants) XUngrabKey(impl_->dpy, code, mods | v, impl_->root);
        XSync(impl_->dpy, False);
        return false;
    }
    return true;
}

void X11WindowServer::backendUngrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    auto sym = KeyCode::toX11Keysym(keyCode);
    if (!sym) return;
    ::KeyCode code = XKeysymToKeycode(impl_->dpy, *sym);
    unsigned int mods = xModifiers(modifiers);
    for (unsigned v : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XUngrabKey(impl_->dpy, code, mods | v, impl_->root);
    XFlush(impl_->dpy);
}

unsigned long X11WindowServer::trayOwner() const {
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(impl_->screen);
    Atom selection = XInternAtom(impl_->dpy, name.c_str(), False);
    return XGetSelectionOwner(impl_->dpy, selection);
}

bool X11WindowServer::isInTray(const StatusItem& item) const {
    for (auto& [weak, w] : impl_->statusWindows)
        if (weak.lock().get() == &item) {
            auto it = impl_->wins.find(w->windowNumber());
            return it != impl_->wins.end() && it->second.trayIcon;
        }
    return false;
}

void X11WindowServer::backendStatusItemsChanged() {
    // In the desktop's system tray when it has one (XEmbed), else one small window per status
    // item, right to left from the top-right corner of the first screen.
    ::Window tray = trayOwner();
    std::vector<std::pair<std::weak_ptr<StatusItem>, std::shared_ptr<Window>>> next;
    double x = screens().empty() ? 0 : screens().front().frame.maxX();
    double top = screens().empty() ? 0 : screens().front().frame.maxY();
    for (const auto& item : statusItems()) {
        if (item->isHostedOutside()) continue;  // its window, if any, closes below
        std::shared_ptr<Window> win;
        for (auto& [weak, w] : impl_->statusWindows)
            if (weak.lock() == item) win = w;
        const double side = 24;
        x -= side + 4;
        if (!win) {
            impl_->creatingTrayIcon = tray != 0;
            win = makeWindow(Rect{x, top - side, side, side}, {StyleMask::nonactivatingPanel, true, "Vantor"});
            impl_->creatingTrayIcon = false;
            if (tray) {
                XClientMessageEvent m{};
                m.type = ClientMessage;
                m.window = tray;
                m.message_type = XInternAtom(impl_->dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
                m.format = 32;
                m.data.l[0] = CurrentTime;
                m.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
                m.data.l[2] = long(xWindow(win->windowNumber()));
                XSendEvent(impl_->dpy, tray, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
                XFlush(impl_->dpy);
            }
            if (!tray) {
                // Clear round its rounded tile, as the island's panel is: a full ARGB window under a
                // compositor, shaped to the tile without one.
                win->setOpaque(false);
                win->setBackgroundColor(Color::clear());
            }
            win->setLevel(WindowLevel::statusBar);
            win->setTogglesMenu(true);
            std::weak_ptr<StatusItem> weakItem = item;
            win->setEventHandler([weakItem](const Event& e) {
                if (e.type != EventType::leftMouseDown) return;
                if (auto it = weakItem.lock()) it->isMenuOpen() ? it->closeMenu() : it->performClick();
            });
        } else {
            win->setFrame(Rect{x, top - side, side, side});
        }
        win->setContentHost(std::make_shared<ui::ViewHost>(statusItemIcon(*item, side), Size{side, side}));
        win->orderFront();
        next.emplace_back(item, win);
    }
    for (auto& [weak, w] : impl_->statusWindows) {
        bool kept = false;
        for (auto& [nw, nwin] : next) kept = kept || nwin == w;
        if (!kept) w->close();
    }
    impl_->statusWindows = std::move(next);
}

Point X11WindowServer::pointFromDesktop(int x, int y) const { return impl_->toGlobal(x, y); }

Point X11WindowServer::menuAnchor(const StatusItem& item) const {
    for (auto& [weak, w] : impl_->statusWindows) {
        if (weak.lock().get() != &item) continue;
        auto it = impl_->wins.find(w->windowNumber());
        if (it != impl_->wins.end() && it->second.trayIcon) {
            // Where the tray put the icon.
            int rx = 0, ry = 0;
            ::Window child = 0;
            XWindowAttributes a;
            if (XTranslateCoordinates(impl_->dpy, it->second.xid, impl_->root, 0, 0, &rx, &ry, &child) &&
                XGetWindowAttributes(impl_->dpy, it->second.xid, &a)) {
                Point bottomLeft = impl_->toGlobal(rx, ry + a.height);
                return {std::max(0.0, bottomLeft.x), bottomLeft.y - 2};
            }
        }
        return {std::max(0.0, w->frame().maxX() - 220), w->frame().minY() - 2};
    }
    return WindowServer::menuAnchor(item);
}

namespace {
std::optional<unsigned long> cardinal(Display* dpy, ::Window w, Atom prop) {
    if (prop == 0) return std::nullopt;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> out;
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        out = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return out;
}
}  // namespace

// Other programs' top-level windows from the X stacking order (front to back), then ours. A window
// manager's frame carries the client as a child: its process id and opacity are read from the
// frame or, failing that, its first child. Override-redirect windows of other programs (menus,
// tooltips, docks) are reported above the normal layer.
std::vector<WindowListInfo> X11WindowServer::onScreenWindowList() const {
    Display* dpy = impl_->dpy;
    std::vector<WindowListInfo> out;
    ::Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, impl_->root, &rootRet, &parent, &children, &n)) return WindowServer::onScreenWindowList();
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
    Atom opacityAtom = XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", True);
    double top = screens().empty() ? 0 : screens().front().frame.maxY();
    for (unsigned int i = n; i-- > 0;) {
        ::Window w = children[i];
        if (impl_->byXid.count(w)) continue;  // ours come from our own list below
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
        auto pid = cardinal(dpy, w, pidAtom);
        auto opacity = cardinal(dpy, w, opacityAtom);
        if (!pid || !opacity) {
            ::Window r2 = 0, p2 = 0, *kids = nullptr;
            unsigned int k = 0;
            if (XQueryTree(dpy, w, &r2, &p2, &kids, &k) && k > 0) {
                if (!pid) pid = cardinal(dpy, kids[0], pidAtom);
                if (!opacity) opacity = cardinal(dpy, kids[0], opacityAtom);
            }
            if (kids) XFree(kids);
        }
        Point topLeft = impl_->toGlobal(a.x, a.y);
        WindowListInfo info;
        info.bounds = Rect{topLeft.x, top - topLeft.y, double(a.width + 2 * a.border_width), double(a.height + 2 * a.border_width)};
        info.layer = a.override_redirect ? WindowLevel::popUpMenu : 0;
        info.alpha = opacity ? double(*opacity & 0xffffffffUL) / 4294967295.0 : 1.0;
        info.ownerPID = pid ? std::int32_t(*pid) : 0;
        info.windowNumber = std::int64_t(w);
        out.push_back(info);
    }
    if (children) XFree(children);
    auto ours = WindowServer::onScreenWindowList();
    // Ours are stacked above other programs' at positive levels and below at negative ones.
    std::vector<WindowListInfo> merged;
    for (auto& o : ours)
        if (o.layer > 0) merged.push_back(o);
    merged.insert(merged.end(), out.begin(), out.end());
    for (auto& o : ours)
        if (o.layer <= 0) merged.push_back(o);
    return merged;
}

void X11WindowServer::backendKeyWindowChanged(Window* key) {
    Display* dpy = impl_->dpy;
    auto it = key ? impl_->wins.find(key->windowNumber()) : impl_->wins.end();
    if (it != impl_->wins.end() && it->second.managed) {
        // The window manager gives the focus. It may not have mapped the window yet: the request
        // goes now (dated, so it is not taken for a stale one) and again once the frame shows.
        it->second.wantsFocus = true;
        it->second.userTime = activationTime();
        activateManaged(key->windowNumber());
        return;
    }
    if (!key)
        for (auto& [n, win] : impl_->wins) win.wantsFocus = false;
    if (it != impl_->wins.end()) {
        ::Window current = 0;
        int revert = RevertToPointerRoot;
        XGetInputFocus(dpy, &current, &revert);
        if (!impl_->byXid.count(current)) {
            impl_->focusBefore = current;
            impl_->focusRevertBefore = revert;
        }
        if (!it->second.mapped) {
            XMapWindow(dpy, it->second.xid);
            it->second.mapped = true;
        }
        XSetInputFocus(dpy, it->second.xid, RevertToParent, CurrentTime);
    } else {
        ::Window back = impl_->focusBefore;
        bool exists = false;
        if (back > PointerRoot) {
            XWindowAttributes a;
            exists = XGetWindowAttributes(dpy, back, &a) && a.map_state == IsViewable;
        }
        if (exists)
            XSetInputFocus(dpy, back, impl_->focusRevertBefore, CurrentTime);
        else
            XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
        impl_->focusBefore = 0;
    }
    XFlush(dpy);
}

void X11WindowServer::backendGlobalMonitorsChanged() {
    const bool wanted = hasGlobalMonitors() && !impl_->lost;
    if (impl_->xiOpcode) {
        if (wanted == impl_->rawSelected) return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (wanted) {
            XISetMask(bits, XI_RawMotion);
            XISetMask(bits, XI_RawButtonPress);
            XISetMask(bits, XI_RawButtonRelease);
        }
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(impl_->dpy, impl_->root, &mask, 1);
        XFlush(impl_->dpy);
        impl_->rawSelected = wanted;
        if (!wanted && impl_->sampler) {
            impl_->sampler->invalidate();
            impl_->sampler.reset();
        }
        // Where the pointer rests now (read on the loop, not inside the caller adding a
        // monitor): raw events tell only of what changes from here on.
        if (wanted) scheduleSample(0);
        return;
    }
    // Without raw events (a server older than XInput2.1) the pointer can only be sampled.
    if (wanted) {
        if (impl_->sampler && impl_->sampler->isValid()) return;
        // The destructor invalidates the timer, so `this` outlives every firing.
        impl_->sampler = RunLoop::main().addTimer(1.0 / 60, true, [this] { samplePointer(); },
                                                  TimerOptions{0.005, RunLoopMode::common});
    } else if (impl_->sampler) {
        impl_->sampler->invalidate();
        impl_->sampler.reset();
    }
}

void X11WindowServer::scheduleSample(double delay) {
    if (impl_->sampler && impl_->sampler->isValid()) return;
    // The destructor invalidates the timer, so `this` outlives its firing.
    impl_->sampler = RunLoop::main().addTimer(
        delay, false,
        [this] {
            impl_->sampler.reset();
            samplePointer();
        },
        TimerOptions{0.004, RunLoopMode::common});
}

void X11WindowServer::rawPointerEvent(int evtype, void* data) {
    if (!impl_->rawSelected || !hasGlobalMonitors()) return;
    const auto* raw = static_cast<const XIRawEvent*>(data);
    if (evtype == XI_RawMotion) {
        // Motion comes as often as the device reports (up to 1000 Hz); the position is read at
        // most once a frame while it moves, and never while it rests.
        scheduleSample(1.0 / 60);
        return;
    }
    if (evtype != XI_RawButtonPress && evtype != XI_RawButtonRelease) return;
    if (raw->flags & XIPointerEmulated) return;
    // The raw button is the device's own; the pointer mapping says which one it stands for.
    unsigned char map[32] = {};
    const int count = XGetPointerMapping(impl_->dpy, map, int(sizeof map));
    const int physical = raw->detail;
    const int logical = physical >= 1 && physical <= count ? map[physical - 1] : physical;
    const std::uint32_t button = logical == 1   ? MouseButtons::left
                                 : logical == 3 ? MouseButtons::right
                                 : logical == 2 ? MouseButtons::middle
                                                : 0;
    if (!button) return;  // wheel notches and extra buttons
    if (impl_->sampler) {
        impl_->sampler->invalidate();
        impl_->sampler.reset();
    }
    // By the time the position is read the button may have changed again (a program's click
    // comes as press and release at once): the event says what it was right after it.
    if (evtype == XI_RawButtonPress)
        samplePointer(button, 0);
    else
        samplePointer(0, button);
}

void X11WindowServer::samplePointer(std::uint32_t held, std::uint32_t released) {
    if (!hasGlobalMonitors() || impl_->lost) return;
    ::Window rootRet = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    ++impl_->pointerReads;
    if (!XQueryPointer(impl_->dpy, impl_->root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) return;
    bool ours = child != 0 && impl_->byXid.count(child) != 0;
    if (ours) {
        auto n = impl_->byXid[child];
        if (auto w = window(n); w && w->ignoresMouseEvents()) ours = false;
    }
    std::uint32_t buttons = ((mask & Button1Mask) ? MouseButtons::left : 0) | ((mask & Button3Mask) ? MouseButtons::right : 0) |
                            ((mask & Button2Mask) ? MouseButtons::middle : 0);
    buttons = (buttons | held) & ~released;
    if (!buttons) impl_->pressedElsewhere = false;
    else if (!ours && !impl_->lastButtons) impl_->pressedElsewhere = true;
    // The press's grab decides who hears the motion, not the window under the pointer.
    if (impl_->pressedElsewhere) ours = false;
    Point p = impl_->toGlobal(rx, ry);
    if (ours) {  // X reports these to our window directly
        impl_->lastButtons = buttons;
        impl_->lastPointer = p;
        return;
    }
    std::uint32_t before = impl_->lastButtons;
    bool moved = !(p == impl_->lastPointer);
    impl_->lastButtons = buttons;
    impl_->lastPointer = p;
    setPointerState(p, buttons);
    auto send = [&](EventType t) {
        Event e;
        e.type = t;
        e.timestamp = eventTime();
        e.screenLocation = p;
        e.modifierFlags = fromXModifiers(mask);
        dispatch(e, 0);
    };
    if ((buttons & MouseButtons::left) && !(before & MouseButtons::left)) send(EventType::leftMouseDown);
    if ((buttons & MouseButtons::right) && !(before & MouseButtons::right)) send(EventType::rightMouseDown);
    if (moved) send((buttons & MouseButtons::left) ? EventType::leftMouseDragged : EventType::mouseMoved);
    if (!(buttons & MouseButtons::left) && (before & MouseButtons::left)) send(EventType::leftMouseUp);
    if (!(buttons & MouseButtons::right) && (before & MouseButtons::right)) send(EventType::rightMouseUp);
}

void X11WindowServer::pump() {
    Display* dpy = impl_->dpy;
    bool screensChanged = false;
    while (!impl_->lost && XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        // What a user's input brings about (a window presented, say) is dated by that input.
        impl_->inInput = ev.type == KeyPress || ev.type == ButtonPress || ev.type == ButtonRelease || ev.type == GenericEvent;
        if (ev.type == KeyPress) impl_->lastTime = ev.xkey.time;
        if (XFilterEvent(&ev, 0)) continue;  // the input method took it
        if (impl_->hasRandr && (ev.type == impl_->randrEvent + RRScreenChangeNotify || ev.type == impl_->randrEvent + RRNotify)) {
            XRRUpdateConfiguration(&ev);
            screensChanged = true;
            continue;
        }
        if (impl_->hasSaver && ev.type == impl_->saverEvent + ScreenSaverNotify) {
            const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(ev);
            const bool on = notify.state == ScreenSaverOn;
            if (notify.state == ScreenSaverCycle || on == impl_->saverOn) continue;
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
        auto found = impl_->byXid.find(ev.xany.window);
        std::int64_t number = found == impl_->byXid.end() ? 0 : found->second;
        if (handleWindowManagement(ev, number)) continue;
        switch (ev.type) {
            case Expose:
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
                for (auto& [id, dev] : impl_->scrollDevices) dev.decoder.reset();
                Event e;
                e.timestamp = eventTime();
                e.screenLocation = impl_->toGlobal(ev.xcrossing.x_root, ev.xcrossing.y_root);
                e.modifierFlags = fromXModifiers(ev.xcrossing.state);
                e.type = EventType::mouseMoved;
                dispatch(e, 0);
                break;
            }
            case KeyPress:
            case KeyRelease: {
                KeySym sym = XLookupKeysym(&ev.xkey, 0);
                if (sym == XK_ISO_Left_Tab) sym = XK_Tab;
                auto code = KeyCode::fromX11Keysym(sym);
                std::uint32_t mods = fromXModifiers(ev.xkey.state);
                if (ev.xkey.window == impl_->root) {
                    // The pointer may have moved over no window of ours since we last heard of it:
                    // a hot key's handler reads where it is now (the stage opens on that screen).
                    if (ev.xkey.same_screen)
                        setPointerState(impl_->toGlobal(ev.xkey.x_root, ev.xkey.y_root), pressedMouseButtons());
                    if (ev.type == KeyPress && code) hotKeyPressed(*code, mods);
                    break;
                }
                Event e;
                e.type = ev.type == KeyPress ? EventType::keyDown : EventType::keyUp;
                e.timestamp = eventTime();
                e.screenLocation = mouseLocation();
                e.keyCode = code.value_or(0xffff);
                e.modifierFlags = mods;
                if (ev.type == KeyPress) e.characters = typedText(ev, number);
                dispatch(e, number);
                break;
            }
            default: break;
        }
    }
    impl_->inInput = false;
    if (impl_->lost) {
        stopReading();
        return;
    }
    if (screensChanged) refreshScreens();
}

// --- Pointer: core and XInput2 events, smooth scrolling -------------------------------------------

bool X11WindowServer::usesXInput2() const { return impl_->xiOpcode != 0; }
std::uint64_t X11WindowServer::pointerReads() const { return impl_->pointerReads; }
bool X11WindowServer::pointerReadScheduled() const { return impl_->sampler && impl_->sampler->isValid(); }

void X11WindowServer::deviceEventFromXI2(int evtype, void* data) {
    if (evtype == XI_DeviceChanged) {
        const auto* c = static_cast<const XIDeviceChangedEvent*>(data);
        impl_->scrollDevices.erase(c->sourceid);
        return;
    }
    if (evtype != XI_Motion && evtype != XI_ButtonPress && evtype != XI_ButtonRelease) return;
    const auto* x = static_cast<const XIDeviceEvent*>(data);
    DeviceEvent d;
    d.kind = evtype == XI_Motion ? DeviceEvent::motion : evtype == XI_ButtonPress ? DeviceEvent::buttonPress : DeviceEvent::buttonRelease;
    d.sourceDevice = x->sourceid;
    d.window = x->event;
    d.rootX = x->root_x, d.rootY = x->root_y;
    d.button = unsigned(x->detail);
    d.emulated = (x->flags & XIPointerEmulated) != 0;
    d.state = unsigned(x->mods.effective) & 0xff;
    for (int b = 1; b <= 5; ++b)
        if (b < x->buttons.mask_len * 8 && XIMaskIsSet(x->buttons.mask, b)) d.state |= Button1Mask << (b - 1);
    d.time = x->time;
    if (evtype == XI_Motion) {
        const double* value = x->valuators.values;
        for (int i = 0; i < x->valuators.mask_len * 8; ++i)
            if (XIMaskIsSet(x->valuators.mask, i)) d.valuators[i] = *value++;
    }
    handleDeviceEvent(d);
}

void X11WindowServer::setScrollValuators(int sourceDevice, std::vector<ScrollValuator> valuators) {
    auto& dev = impl_->scrollDevices[sourceDevice];
    dev.known = true;
    dev.decoder.setValuators(std::move(valuators));
}

void X11WindowServer::handleDeviceEvent(const DeviceEvent& d) {
    auto found = impl_->byXid.find(d.window);
    std::int64_t number = found == impl_->byXid.end() ? 0 : found->second;
    impl_->lastTime = d.time;
    Event e;
    e.timestamp = eventTime();
    e.screenLocation = impl_->toGlobal(int(std::lround(d.rootX)), int(std::lround(d.rootY)));
    e.modifierFlags = fromXModifiers(d.state);
    if (d.kind == DeviceEvent::motion) {
        bool moved = !(e.screenLocation == impl_->lastPointer);
        if (!d.valuators.empty()) scrollMotion(d, number);
        // A motion of scroll valuators alone is no pointer movement.
        if (!moved && d.sourceDevice && !d.valuators.empty() && !(d.valuators.count(0) || d.valuators.count(1))) return;
        e.type = (d.state & Button1Mask) ? EventType::leftMouseDragged
                 : (d.state & Button3Mask) ? EventType::rightMouseDragged
                                           : EventType::mouseMoved;
        setPointerState(e.screenLocation, pressedMouseButtons());
        impl_->lastPointer = e.screenLocation;
        dispatch(e, number);
        if (impl_->dragOut) dragSourceMoved(d.rootX, d.rootY);
        return;
    }
    e.clickCount = 1;
    unsigned b = d.button;
    bool press = d.kind == DeviceEvent::buttonPress;
    std::uint32_t buttons = pressedMouseButtons();
    if (b >= 4 && b <= 7) {
        // Made up by the server from scroll valuators we decode ourselves: counted once.
        if (!press || d.emulated) return;
        e.type = EventType::scrollWheel;
        e.scrollingDeltaY = b == 4 ? 1 : b == 5 ? -1 : 0;
        e.scrollingDeltaX = b == 6 ? 1 : b == 7 ? -1 : 0;
    } else if (b == 1) {
        e.type = press ? EventType::leftMouseDown : EventType::leftMouseUp;
        buttons = press ? (buttons | MouseButtons::left) : (buttons & ~MouseButtons::left);
        if (press) impl_->pressWindow = number;
        // A drag whose release never came (its window went away with the grab) ends here.
        if (press && impl_->dragOut) dragSourceEnd(false);
    } else if (b == 3) {
        e.type = press ? EventType::rightMouseDown : EventType::rightMouseUp;
        buttons = press ? (buttons | MouseButtons::right) : (buttons & ~MouseButtons::right);
    } else {
        return;
    }
    // Timed by the X server's stamps: a busy loop that reads two presses late still pairs them.
    if (e.type != EventType::scrollWheel) e.clickCount = impl_->clicks.count(e.type, double(d.time) / 1000, e.screenLocation);
    setPointerState(e.screenLocation, buttons);
    impl_->lastButtons = buttons;
    if (b == 1 && !press && impl_->dragOut) {
        impl_->dragOut->rootX = int(std::lround(d.rootX)), impl_->dragOut->rootY = int(std::lround(d.rootY));
        dragSourceReleased();
    }
    dispatch(e, number);
}

// Scroll valuators of a precise device become precise scroll events; 80 ms without movement
// ends the gesture (ScrollDecoder.h), timed on the main loop.
void X11WindowServer::scrollMotion(const DeviceEvent& d, std::int64_t number) {
    auto& dev = impl_->scrollDevices[d.sourceDevice];
    if (!dev.known) {
        dev.known = true;
        std::vector<ScrollValuator> valuators;
        int n = 0;
        if (XIDeviceInfo* info = d.sourceDevice ? XIQueryDevice(impl_->dpy, d.sourceDevice, &n) : nullptr) {
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < info[i].num_classes; ++c)
                    if (info[i].classes[c]->type == XIScrollClass) {
                        const auto* sc = reinterpret_cast<const XIScrollClassInfo*>(info[i].classes[c]);
                        valuators.push_back({sc->number, sc->increment, sc->scroll_type == XIScrollTypeHorizontal});
                    }
            XIFreeDeviceInfo(info);
        }
        dev.decoder.setValuators(std::move(valuators));
    }
    auto scroll = dev.decoder.motion(d.valuators, double(d.time) / 1000.0);
    if (!scroll) return;
    Event e = *scroll;
    e.timestamp = eventTime();
    e.screenLocation = impl_->toGlobal(int(std::lround(d.rootX)), int(std::lround(d.rootY)));
    e.modifierFlags = fromXModifiers(d.state);
    impl_->scrollWindow = number;
    impl_->scrollAt = e.screenLocation;
    // The gesture ends once no movement came for the gap: the timer starts again on each one.
    if (impl_->scrollEnd) impl_->scrollEnd->invalidate();
    int device = d.sourceDevice;
    impl_->scrollEnd = RunLoop::main().addTimer(ScrollDecoder::kGestureGap, false, [this, device] {
        auto it = impl_->scrollDevices.find(device);
        if (it == impl_->scrollDevices.end()) return;
        auto due = it->second.decoder.due();
        if (!due) return;
        // The gap has passed on our clock; a millisecond more keeps rounding from hiding it.
        if (auto ended = it->second.decoder.tick(*due + 0.001)) {
            ended->timestamp = eventTime();
            ended->screenLocation = impl_->scrollAt;
            dispatch(*ended, impl_->scrollWindow);
        }
    });
    dispatch(e, number);
}

// --- Keys ------------------------------------------------------------------------------------

namespace {
void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}
}  // namespace

// The text a key press types: through the window's input context when an input method runs,
// else from the keysym the layout gives (Latin-1 keysyms and the Unicode keysym range).
std::string X11WindowServer::typedText(XEvent& event, std::int64_t number) {
    XKeyEvent& key = event.xkey;
    auto it = impl_->wins.find(number);
    if (it != impl_->wins.end() && it->second.ic) {
        char buf[64];
        KeySym sym = 0;
        Status status = 0;
        int len = Xutf8LookupString(it->second.ic, &key, buf, sizeof buf, &sym, &status);
        if (status == XBufferOverflow) {
            std::string big(std::size_t(len), '\0');
            len = Xutf8LookupString(it->second.ic, &key, big.data(), len, &sym, &status);
            return (status == XLookupChars || status == XLookupBoth) && len > 0 ? sanitizeUTF8(big.substr(0, std::size_t(len))) : "";
        }
        if ((status == XLookupChars || status == XLookupBoth) && len > 0) return sanitizeUTF8(std::string_view(buf, std::size_t(len)));
        return "";
    }
    char latin[16];
    KeySym sym = 0;
    int len = XLookupString(&key, latin, sizeof latin, &sym, nullptr);
    std::string out;
    if (sym >= 0x20 && sym <= 0xff)
        appendUTF8(out, std::uint32_t(sym));
    else if (sym >= 0x01000100 && sym <= 0x0110FFFF)
        appendUTF8(out, std::uint32_t(sym - 0x01000000));
    else if (len == 1 && static_cast<unsigned char>(latin[0]) < 0x20)
        out.assign(latin, 1);  // control characters (Return, Tab, Ctrl+letter)
    return out;
}

// --- Window management -------------------------------------------------------------------------

void X11WindowServer::setManagedHints(Window& w, unsigned long xid) {
    Display* dpy = impl_->dpy;
    Atom protocols[] = {impl_->atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(dpy, xid, protocols, 1);
    // A dialog of one of our windows: kept above it and modal to it by the window manager.
    auto parent = w.transientFor() ? impl_->wins.find(w.transientFor()) : impl_->wins.end();
    const bool dialog = parent != impl_->wins.end();
    Atom type = impl_->atom(dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL");
    XChangeProperty(dpy, xid, impl_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (dialog) {
        XSetTransientForHint(dpy, xid, parent->second.xid);
        Atom modal = impl_->atom("_NET_WM_STATE_MODAL");
        XChangeProperty(dpy, xid, impl_->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&modal), 1);
    }
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(dpy, xid, impl_->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (!w.title().empty())
        XChangeProperty(dpy, xid, impl_->atom("_NET_WM_NAME"), impl_->atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(w.title().data()), int(w.title().size()));
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(dpy, xid, &hints);
    // Placed where we ask, not where the window manager would put it.
    XSizeHints size{};
    int x, y;
    unsigned width, height;
    impl_->toX(w.frame(), x, y, width, height);
    // Static gravity: the position is the content's own, as our frames are, not the decorated
    // frame's; else a window reopened at its saved frame lands lower by the title bar each time.
    size.flags = USPosition | PPosition | USSize | PMinSize | PWinGravity;
    size.win_gravity = StaticGravity;
    size.x = x, size.y = y, size.width = int(width), size.height = int(height);
    size.min_width = std::min<int>(int(width), 200), size.min_height = std::min<int>(int(height), 120);
    if (w.minSize().width > 0 || w.minSize().height > 0) {
        size.min_width = int(std::ceil(w.minSize().width));
        size.min_height = int(std::ceil(w.minSize().height));
    }
    if (!(w.styleMask() & StyleMask::resizable)) {
        size.flags |= PMaxSize;
        size.min_width = size.max_width = int(width);
        size.min_height = size.max_height = int(height);
    }
    XSetWMNormalHints(dpy, xid, &size);
    if (w.styleMask() & StyleMask::fullSizeContentView) {
        // Motif hints: decorations only (flags bit 1), none of them.
        unsigned long motif[5] = {2, 0, 0, 0, 0};
        Atom a = impl_->atom("_MOTIF_WM_HINTS");
        XChangeProperty(dpy, xid, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    }
}

// The time of the input being handled, else the server's time now (a property appended to
// nothing on our utility window: its notification carries the time). A window manager weighs a
// request without a time (CurrentTime) as an old one and may leave the focus where it is.
unsigned long X11WindowServer::activationTime() {
    if (impl_->inInput && impl_->lastTime) return impl_->lastTime;
    if (impl_->lost) return CurrentTime;
    Display* dpy = impl_->dpy;
    const Atom stamp = impl_->atom("_VANTOR_TIMESTAMP");
    XChangeProperty(dpy, impl_->utility, stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XSync(dpy, False);  // the notification is queued before the reply that ends the sync
    struct Match {
        ::Window window;
        Atom atom;
    } match{impl_->utility, stamp};
    XEvent ev;
    auto isStamp = [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* m = reinterpret_cast<Match*>(arg);
        return e->type == PropertyNotify && e->xproperty.window == m->window && e->xproperty.atom == m->atom;
    };
    if (XCheckIfEvent(dpy, &ev, isStamp, reinterpret_cast<XPointer>(&match))) return ev.xproperty.time;
    return CurrentTime;
}

void X11WindowServer::activateManaged(std::int64_t number) {
    auto found = impl_->wins.find(number);
    if (found == impl_->wins.end()) return;
    Impl::Win& win = found->second;
    Display* dpy = impl_->dpy;
    // An iconified window is asked back: mapping it is the request to show it (ICCCM).
    if (win.iconic) XMapWindow(dpy, win.xid);
    const unsigned long time = win.userTime;
    if (time != CurrentTime)
        XChangeProperty(dpy, win.xid, impl_->atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.window = win.xid;
    m.message_type = impl_->atom("_NET_ACTIVE_WINDOW");
    m.format = 32;
    m.data.l[0] = 1;  // from an application
    m.data.l[1] = long(time);
    XSendEvent(dpy, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, reinterpret_cast<XEvent*>(&m));
    // The window takes input (WM_HINTS): it may also set the focus itself once viewable, which
    // holds when a window manager declines the request.
    XWindowAttributes a;
    if (!win.iconic && XGetWindowAttributes(dpy, win.xid, &a) && a.map_state == IsViewable)
        XSetInputFocus(dpy, win.xid, RevertToParent, CurrentTime);
    XFlush(dpy);
}

// The activation asked again on an event read late: by now the window manager may have shown
// and focused the window, and the user iconified it since (the events that say so are still
// unread). Asking again then would bring it back from the icon, so the server's state now decides.
void X11WindowServer::retryActivation(std::int64_t number) {
    auto found = impl_->wins.find(number);
    if (found == impl_->wins.end()) return;
    Impl::Win& win = found->second;
    Display* dpy = impl_->dpy;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win.xid, &a) || a.map_state != IsViewable) return;  // a later map asks again
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window active = 0;
    if (XGetWindowProperty(dpy, impl_->root, impl_->atom("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 1)
        active = ::Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    if (active == win.xid) {
        win.wantsFocus = false;
        return;
    }
    activateManaged(number);
}

void X11WindowServer::backendTitle(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    XStoreName(impl_->dpy, it->second.xid, w.title().c_str());
    XChangeProperty(impl_->dpy, it->second.xid, impl_->atom("_NET_WM_NAME"), impl_->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(w.title().data()), int(w.title().size()));
    XFlush(impl_->dpy);
}

void X11WindowServer::backendMiniaturize(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || !it->second.managed) {
        WindowServer::backendMiniaturize(w);
        return;
    }
    // ICCCM: the window manager iconifies on WM_CHANGE_STATE with IconicState; showing the
    // window again maps it and asks for it with _NET_ACTIVE_WINDOW, which deiconifies it.
    it->second.iconic = true;
    it->second.wantsFocus = false;
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.window = it->second.xid;
    m.message_type = impl_->atom("WM_CHANGE_STATE");
    m.format = 32;
    m.data.l[0] = IconicState;
    XSendEvent(impl_->dpy, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, reinterpret_cast<XEvent*>(&m));
    XFlush(impl_->dpy);
    if (w.isKeyWindow()) focusChangedOnServer(nullptr);
}

// Window-manager traffic: our managed windows moved, mapped, focused or asked to close, and other
// programs' windows restacked. Returns true when the event was only that.
bool X11WindowServer::handleWindowManagement(XEvent& ev, std::int64_t number) {
    Display* dpy = impl_->dpy;
    auto it = number ? impl_->wins.find(number) : impl_->wins.end();
    bool managed = it != impl_->wins.end() && it->second.managed;
    // Asked to be key before the window manager showed it: ask again once it is shown (first
    // exposure), since a request made while it was being mapped may be dropped.
    if (managed && it->second.wantsFocus && (ev.type == Expose || ev.type == VisibilityNotify)) retryActivation(number);
    switch (ev.type) {
        case ReparentNotify:
            if (!managed) return false;
            it->second.frame = ev.xreparent.parent == impl_->root ? 0 : ev.xreparent.parent;
            // openbox gives its frame the client's input shape only when told of a change after it
            // took the window over: one set before mapping is never read, and the frame (shaped
            // like our pixels) takes the presses meant to pass through. Set it again once framed.
            if (it->second.frame)
                if (auto w = window(number)) {
                    if (it->second.desktopLayer) clearInputShape(dpy, it->second.xid);
                    else if (w->ignoresMouseEvents() || w->inputInsets() != EdgeInsets{}) backendInputShape(*w);
                }
            return true;
        case UnmapNotify:
            // Unmapped by the window manager, not by us (orderOut forgets `mapped` first): iconified.
            if (managed && it->second.mapped && ev.xunmap.window == it->second.xid && !it->second.iconic) {
                it->second.iconic = true;
                it->second.wantsFocus = false;
                if (auto w = window(number)) miniaturizedOnServer(*w, true);
            }
            return managed;
        case ConfigureNotify:
        case MapNotify:
        case CirculateNotify:
            if (ev.xconfigure.event == impl_->root) {
                if (impl_->byXid.count(ev.xconfigure.window)) return true;  // ours, restacked by us
                // The frame of a managed window that waits for the focus is shown: the request
                // made while the window manager was still framing it may have gone unheard.
                if (ev.type == MapNotify)
                    for (auto& [n, win] : impl_->wins)
                        if (win.managed && win.wantsFocus && win.frame == ev.xmap.window) retryActivation(n);
                // Another program's window changed the stacking: put high panels back on top, once.
                if (!impl_->restackPosted) {
                    impl_->restackPosted = true;
                    std::weak_ptr<bool> alive = aliveToken();
                    RunLoop::main().post([this, alive] {
                        if (alive.expired()) return;
                        impl_->restackPosted = false;
                        // Never over a locker.
                        if (staysBelowOthers() || impl_->saverOn) return;
                        bool high = false;
                        for (auto& w : orderedWindows()) high = high || (w->level() > WindowLevel::normal && !w->isManaged());
                        if (high) backendRestack();
                    });
                }
                return true;
            }
            if (!managed) return true;
            if (ev.type == MapNotify && it->second.iconic) {
                it->second.iconic = false;
                if (auto w = window(number)) miniaturizedOnServer(*w, false);
            }
            if (ev.type == MapNotify && it->second.wantsFocus) retryActivation(number);
            if (auto w = window(number)) {
                XWindowAttributes a;
                int rx = 0, ry = 0;
                ::Window child = 0;
                if (XGetWindowAttributes(dpy, it->second.xid, &a) &&
                    XTranslateCoordinates(dpy, it->second.xid, impl_->root, 0, 0, &rx, &ry, &child)) {
                    Point topLeft = impl_->toGlobal(rx, ry);
                    frameChangedOnServer(*w, Rect{topLeft.x, topLeft.y - a.height, double(a.width), double(a.height)});
                }
                checkFullScreen(*w);
            }
            return true;
        case PropertyNotify:
            if (!managed) return false;
            if (ev.xproperty.atom == impl_->atom("_NET_WM_STATE"))
                if (auto w = window(number)) checkFullScreen(*w);
            return true;
        case FocusIn:
        case FocusOut:
            if (!managed || ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) return true;
            if (auto w = window(number)) {
                if (ev.type == FocusIn && w->canBecomeKey()) {
                    it->second.wantsFocus = false;
                    focusChangedOnServer(w.get());
                    if (it->second.ic) XSetICFocus(it->second.ic);
                } else if (ev.type == FocusOut && keyWindow() == w) {
                    focusChangedOnServer(nullptr);
                    if (it->second.ic) XUnsetICFocus(it->second.ic);
                }
            }
            return true;
        case ClientMessage:
            if (ev.xclient.window == impl_->utility && handleDragSourceReply(ev)) return true;
            if (number && handleDnd(ev, number)) return true;
            if (number && ev.xclient.message_type == impl_->atom("WM_PROTOCOLS") &&
                Atom(ev.xclient.data.l[0]) == impl_->atom("WM_DELETE_WINDOW")) {
                if (auto w = window(number)) w->performClose();
                return true;
            }
            return false;
        case SelectionRequest: serveSelection(ev); return true;
        case SelectionClear: {
            if (ev.xselectionclear.selection == impl_->xdnd.atom) {
                impl_->xdnd.owned = false;
                return true;
            }
            auto& sel = ev.xselectionclear.selection == impl_->clipboard.atom ? impl_->clipboard : impl_->primary;
            if (sel.owned) {
                sel.owned = false;
                if (!impl_->hasXFixes) ++sel.changes;
            }
            return true;
        }
        default: return false;
    }
}

// --- Cursors and shapes -------------------------------------------------------------------------

void X11WindowServer::backendCursor(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    ui::Cursor kind = w.cursor();
    auto& cached = impl_->cursors[kind];
    if (!cached) {
        const char* name = ui::cursorThemeName(kind);
        // The Xcursor theme, falling back to the core cursor font by the same name.
        cached = XcursorLibraryLoadCursor(impl_->dpy, name);
        if (cached && impl_->hasXFixes) XFixesSetCursorName(impl_->dpy, cached, name);
    }
    if (cached) XDefineCursor(impl_->dpy, it->second.xid, cached);
    XFlush(impl_->dpy);
}

// Without a compositing manager the clear parts of an ARGB window show black: the window takes a
// bounding shape of every pixel with any coverage (rows of runs, equal rows merged), set again
// only when it changes. Under a compositor the window keeps its full rectangle.
namespace {
constexpr std::uint8_t kShapeAlpha = 128;
}  // namespace

void X11WindowServer::updateBoundingShape(Window& w, const Image& image, double alpha, const Rect* changed) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || it->second.trayIcon) return;
    Display* dpy = impl_->dpy;
    auto& win = it->second;
    if (impl_->compositor || w.isOpaque()) {
        win.shapeRows.clear();
        if (win.shapeHash) {
            XShapeCombineMask(dpy, win.xid, ShapeBounding, 0, 0, 0, ShapeSet);
            win.shapeHash = 0;
        }
        return;
    }
    // Which coverages count once the window's alpha is applied.
    bool shown[256];
    for (int a = 0; a < 256; ++a) shown[a] = (alpha >= 1 ? a : int(a * alpha + 0.5)) >= kShapeAlpha;
    const int width = image.width(), height = image.height();
    const bool all = !changed || !win.shapeHash || win.shapeWidth != width || win.shapeAlpha != alpha ||
                     win.shapeRows.size() != std::size_t(height);
    if (all) {
        win.shapeRows.assign(std::size_t(height), {});
        win.shapeWidth = width;
        win.shapeAlpha = alpha;
    }
    const int top = all ? 0 : std::clamp(int(changed->minY()), 0, height);
    const int bottom = all ? height : std::clamp(int(std::ceil(changed->maxY())), 0, height);
    const int left = all ? 0 : std::clamp(int(changed->minX()), 0, width);
    const int right = all ? width : std::clamp(int(std::ceil(changed->maxX())), 0, width);
    const std::uint8_t* rgba = image.pixels();
    auto& runs = win.shapeScratch;
    bool rowsChanged = all;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = rgba + std::size_t(y) * std::size_t(width) * 4;
        // Most frames change pixels inside the body (a turning label, level bars): when the
        // changed columns cover what the row's kept runs say, the row stands without a rescan.
        if (!all) {
            const auto& kept = win.shapeRows[std::size_t(y)];
            std::size_t k = 0;
            bool holds = true;
            for (int x = left; x < right && holds; ++x) {
                while (k < kept.size() && kept[k].second <= x) ++k;
                holds = shown[row[x * 4 + 3]] == (k < kept.size() && kept[k].first <= x);
            }
            if (holds) continue;
        }
        runs.clear();
        // A pixel counts when at least half covered: without a compositor the shape shows it
        // opaque, so faint shadows and glows would otherwise stand as dark blocks.
        for (int x = 0; x < width;) {
            if (!shown[row[x * 4 + 3]]) {
                ++x;
                continue;
            }
            int start = x;
            while (x < width && shown[row[x * 4 + 3]]) ++x;
            runs.emplace_back(start, x);
        }
        if (runs != win.shapeRows[std::size_t(y)]) {
            win.shapeRows[std::size_t(y)] = runs;
            rowsChanged = true;
        }
    }
    if (!rowsChanged) return;  // the changed pixels kept their coverage: the shape stands
    std::vector<XRectangle> rects;
    std::size_t hash = 1469598103934665603ull;
    std::size_t firstOfPrevious = 0;
    for (int y = 0; y < height; ++y) {
        const auto& rowRuns = win.shapeRows[std::size_t(y)];
        if (y > 0 && rowRuns == win.shapeRows[std::size_t(y) - 1]) {
            for (std::size_t k = firstOfPrevious; k < rects.size(); ++k) ++rects[k].height;
            continue;
        }
        firstOfPrevious = rects.size();
        for (auto [a, b] : rowRuns) {
            rects.push_back(XRectangle{short(a), short(y), static_cast<unsigned short>(b - a), 1});
            hash = (hash ^ std::size_t((a * 31 + b) * 131 + y)) * 1099511628211ull;
        }
    }
    hash = (hash ^ rects.size()) * 1099511628211ull | 1;
    if (hash == win.shapeHash) return;
    win.shapeHash = hash;
    XShapeCombineRectangles(dpy, win.xid, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, YXBanded);
}

// --- Selections --------------------------------------------------------------------------------

namespace {
class X11Pasteboard final : public Pasteboard {
public:
    X11Pasteboard(X11WindowServer* server, std::weak_ptr<bool> alive, bool clipboard)
        : server_(server), alive_(std::move(alive)), clipboard_(clipboard) {}
    std::int64_t changeCount() const override { return ok() ? server_->selectionChangeCount(clipboard_) : 0; }
    std::vector<std::string> filePaths() const override {
        return ok() ? checkedDroppedPaths(server_->readSelection(clipboard_, "text/uri-list")) : std::vector<std::string>{};
    }
    std::string string() const override { return ok() ? server_->readSelection(clipboard_, "UTF8_STRING") : ""; }
    ImageRef image() const override { return ok() ? server_->readSelectionImage(clipboard_) : nullptr; }
    void writeImage(ImageRef image) override {
        if (ok()) server_->writeSelectionImage(clipboard_, std::move(image));
    }
    void clearContents() override {
        if (ok()) server_->writeSelection(clipboard_, "", {});
    }
    void writeFilePaths(const std::vector<std::string>& paths) override {
        if (ok()) server_->writeSelection(clipboard_, "", paths);
    }
    void writeString(const std::string& text) override {
        if (ok()) server_->writeSelection(clipboard_, text, {});
    }

private:
    bool ok() const { return !alive_.expired(); }
    X11WindowServer* server_;
    std::weak_ptr<bool> alive_;
    bool clipboard_;
};
}  // namespace

namespace {
// The drag pasteboard: what our own drags carry and what a drop brought, kept in memory; whether
// another program's drag under way offers files is asked of its source.
class X11DragPasteboard final : public Pasteboard {
public:
    X11DragPasteboard(X11WindowServer* server, std::weak_ptr<bool> alive, std::shared_ptr<Pasteboard> memory)
        : server_(server), alive_(std::move(alive)), memory_(std::move(memory)) {}
    std::int64_t changeCount() const override { return memory_->changeCount(); }
    std::vector<std::string> filePaths() const override { return memory_->filePaths(); }
    bool holdsFiles() const override {
        return !memory_->filePaths().empty() || (!alive_.expired() && server_->dragSourceOffersFiles());
    }
    std::string string() const override { return memory_->string(); }
    ImageRef image() const override { return memory_->image(); }
    void clearContents() override { memory_->clearContents(); }
    void writeFilePaths(const std::vector<std::string>& paths) override { memory_->writeFilePaths(paths); }
    void writeString(const std::string& text) override { memory_->writeString(text); }
    void writeImage(ImageRef image) override { memory_->writeImage(std::move(image)); }

private:
    X11WindowServer* server_;
    std::weak_ptr<bool> alive_;
    std::shared_ptr<Pasteboard> memory_;
};
}  // namespace

namespace {
// Whether a list of atoms in a property names `wanted`; `remove` deletes the property as it reads.
bool propertyListsAtom(Display* dpy, ::Window w, Atom property, Atom wanted, bool remove) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, w, property, 0, 256, remove ? True : False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count && !found; ++i) found = reinterpret_cast<Atom*>(data)[i] == wanted;
    if (data) XFree(data);
    return found;
}
}  // namespace

bool X11WindowServer::dragSourceOffersFiles() {
    if (impl_->lost) return false;
    if (impl_->dnd && impl_->dnd->files) return true;
    Display* dpy = impl_->dpy;
    const ::Window source = XGetSelectionOwner(dpy, impl_->dndSelection);
    if (!source || source == impl_->utility || impl_->byXid.count(source)) return false;
    // Asked once per drag: the answer cannot change while the same source holds the selection.
    const auto changes = WindowServer::pasteboard(PasteboardName::drag)->changeCount();
    if (impl_->dragTypesKnown && impl_->dragTypesKnown->first == changes) return impl_->dragTypesKnown->second;
    const Atom uriList = impl_->atom("text/uri-list");
    // The source lists its types on its window (XdndTypeList) when it offers more than three;
    // otherwise its selection answers TARGETS.
    bool files = propertyListsAtom(dpy, source, impl_->atom("XdndTypeList"), uriList, false);
    if (!files) {
        const Atom property = requestSelection(impl_->dndSelection, "TARGETS", CurrentTime);
        files = property && propertyListsAtom(dpy, impl_->utility, property, uriList, true);
    }
    impl_->dragTypesKnown = std::make_pair(changes, files);
    return files;
}

std::shared_ptr<Pasteboard> X11WindowServer::pasteboard(PasteboardName name) {
    if (name == PasteboardName::drag)
        return std::make_shared<X11DragPasteboard>(this, aliveToken(), WindowServer::pasteboard(name));
    bool clipboard = name == PasteboardName::general;
    return std::make_shared<X11Pasteboard>(this, aliveToken(), clipboard);
}

std::int64_t X11WindowServer::selectionChangeCount(bool clipboard) const {
    return (clipboard ? impl_->clipboard : impl_->primary).changes;
}

void X11WindowServer::writeSelection(bool clipboard, const std::string& text, const std::vector<std::string>& paths) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    sel.text = sanitizeUTF8(text.substr(0, kPasteboardMaxBytes));
    sel.paths = paths;
    sel.png.clear();
    ++sel.changes;
    if (impl_->lost) return;
    bool empty = sel.text.empty() && sel.paths.empty();
    XSetSelectionOwner(impl_->dpy, sel.atom, empty ? 0 : impl_->utility, CurrentTime);
    sel.owned = !empty && XGetSelectionOwner(impl_->dpy, sel.atom) == impl_->utility;
    XFlush(impl_->dpy);
}

void X11WindowServer::writeSelectionImage(bool clipboard, ImageRef image) {
    std::string png;
    if (image) {
        auto bytes = encodePNG(*image);
        if (bytes.size() <= kPasteboardMaxBytes) png.assign(bytes.begin(), bytes.end());
    }
    if (png.empty()) return writeSelection(clipboard, "", {});
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    sel.text.clear();
    sel.paths.clear();
    sel.png = std::move(png);
    ++sel.changes;
    if (impl_->lost) return;
    XSetSelectionOwner(impl_->dpy, sel.atom, impl_->utility, CurrentTime);
    sel.owned = XGetSelectionOwner(impl_->dpy, sel.atom) == impl_->utility;
    XFlush(impl_->dpy);
}

ImageRef X11WindowServer::readSelectionImage(bool clipboard) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    if (sel.owned) return sel.png.empty() ? nullptr : decodePastedImage(sel.png);
    return decodePastedImage(convertSelection(sel.atom, "image/png", CurrentTime, true));
}

void X11WindowServer::selectionOwnerChanged(XEvent& event) {
    const auto& ev = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (ev.selection == impl_->cmSelection) {
        bool now = ev.owner != 0;
        if (now == impl_->compositor) return;
        impl_->compositor = now;
        for (auto& [n, win] : impl_->wins)
            if (auto w = window(n)) present(*w, true);
        setHasCompositor(now);
        return;
    }
    if (ev.selection == impl_->dndSelection) {
        // Another program started a drag anywhere on the screen: the drag pasteboard changes.
        if (ev.owner != 0 && ev.owner != impl_->utility && !impl_->byXid.count(ev.owner))
            WindowServer::pasteboard(PasteboardName::drag)->clearContents();
        return;
    }
    auto& sel = ev.selection == impl_->clipboard.atom ? impl_->clipboard : impl_->primary;
    if (ev.owner == impl_->utility) return;  // our own write, counted already
    sel.owned = false;
    ++sel.changes;
}

// Reads another program's selection as `target`, waiting a bounded time for its answer. Text is
// cut at the pasteboard's limit and repaired to UTF-8; transfers in pieces (INCR) are refused.
std::string X11WindowServer::readSelection(bool clipboard, const char* target) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    std::string wanted = target;
    if (sel.owned) return wanted == "text/uri-list" ? makeUriList(sel.paths) : sel.text;
    return convertSelection(sel.atom, target, CurrentTime);
}

// Asks the owner of `selection` for `target` into our utility window's property and waits a
// bounded time for its answer; the property's atom, or 0 when there is no answer.
unsigned long X11WindowServer::requestSelection(unsigned long selection, const char* target, unsigned long time) {
    Display* dpy = impl_->dpy;
    if (impl_->lost || !XGetSelectionOwner(dpy, selection)) return 0;
    Atom property = impl_->atom("VANTOR_SELECTION");
    Atom targetAtom = impl_->atom(target);
    XDeleteProperty(dpy, impl_->utility, property);
    XConvertSelection(dpy, selection, targetAtom, property, impl_->utility, time);
    XFlush(dpy);
    XEvent ev;
    bool answered = false;
    for (int waited = 0; waited < 1000 && !impl_->lost; waited += 10) {
        if (XCheckTypedWindowEvent(dpy, impl_->utility, SelectionNotify, &ev)) {
            answered = ev.xselection.selection == selection;
            if (answered) break;
            continue;
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&p, 1, 10);
        XEventsQueued(dpy, QueuedAfterReading);
    }
    return answered ? ev.xselection.property : 0;
}

std::string X11WindowServer::convertSelection(unsigned long selection, const char* target, unsigned long time, bool whole) {
    Display* dpy = impl_->dpy;
    const Atom property = requestSelection(selection, target, time);
    if (!property) return "";
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, impl_->utility, property, 0, long(kPasteboardMaxBytes / 4), True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8 && type != impl_->atom("INCR") && !(whole && after > 0)) {
        std::string_view raw(reinterpret_cast<const char*>(data), count);
        if (whole) {
            out.assign(raw);  // bytes, not text
        } else if (type == XA_STRING) {
            for (unsigned char c : raw) appendUTF8(out, c);  // Latin-1
        } else {
            out = sanitizeUTF8(raw);
        }
    } else if (type == impl_->atom("INCR") || (whole && after > 0)) {
        log().notice("a selection too large to take at once was refused");
    }
    if (data) XFree(data);
    XDeleteProperty(dpy, impl_->utility, property);
    return out;
}

void X11WindowServer::serveSelection(XEvent& event) {
    const XSelectionRequestEvent& req = event.xselectionrequest;
    Display* dpy = impl_->dpy;
    auto& sel = req.selection == impl_->clipboard.atom ? impl_->clipboard
                : req.selection == impl_->xdnd.atom    ? impl_->xdnd
                                                       : impl_->primary;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = 0;
    Atom property = req.property ? req.property : req.target;  // obsolete clients name no property
    const Atom utf8 = impl_->atom("UTF8_STRING"), targets = impl_->atom("TARGETS"), uriList = impl_->atom("text/uri-list");
    const Atom textPlain = impl_->atom("text/plain;charset=utf-8"), text = impl_->atom("TEXT");
    const Atom png = impl_->atom("image/png");
    // Big requests let one property carry an image; nothing is sent in pieces (INCR).
    const long maxRequest = XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
    const long maxBytes = maxRequest * 4 - 256;
    if (sel.owned && req.owner == impl_->utility) {
        std::string data;
        Atom type = 0;
        if (req.target == targets) {
            std::vector<Atom> list{targets};
            if (!sel.text.empty()) list.insert(list.end(), {utf8, XA_STRING, text, textPlain});
            if (!sel.paths.empty()) list.push_back(uriList);
            if (!sel.png.empty()) list.push_back(png);
            XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
            reply.property = property;
        } else if (!sel.text.empty() && (req.target == utf8 || req.target == text || req.target == textPlain)) {
            data = sel.text;
            type = req.target == textPlain ? textPlain : utf8;
        } else if (!sel.text.empty() && req.target == XA_STRING) {
            // Latin-1: characters beyond it become '?'.
            for (std::size_t i = 0; i < sel.text.size();) {
                auto c = static_cast<unsigned char>(sel.text[i]);
                std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                std::uint32_t cp = n == 2 && i + 1 < sel.text.size() ? ((c & 0x1F) << 6) | (sel.text[i + 1] & 0x3F) : c;
                data.push_back(n == 1 || (n == 2 && cp <= 0xFF) ? char(cp) : '?');
                i += n;
            }
            type = XA_STRING;
        } else if (!sel.paths.empty() && req.target == uriList) {
            data = makeUriList(sel.paths);
            type = uriList;
        } else if (!sel.png.empty() && req.target == png) {
            data = sel.png;
            type = png;
        }
        if (type && long(data.size()) <= maxBytes) {
            XChangeProperty(dpy, req.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = property;
        }
    }
    XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
}

// --- Drops from other programs (XDND) -------------------------------------------------------------

namespace {
// `about`: the window the message is about when it goes to a proxy (0: `to` itself).
void dndReply(Display* dpy, ::Window to, ::Window from, Atom type, long l1, long l2 = 0, long l3 = 0, long l4 = 0,
              ::Window about = 0) {
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.display = dpy;
    m.window = about ? about : to;
    m.message_type = type;
    m.format = 32;
    m.data.l[0] = long(from);
    m.data.l[1] = l1;
    m.data.l[2] = l2;
    m.data.l[3] = l3;
    m.data.l[4] = l4;
    XSendEvent(dpy, to, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
    XFlush(dpy);
}
}  // namespace

// Enter (offered types), position (reply whether a view there takes it), leave, drop (fetch the
// data from the source's XdndSelection, check it, hand it to the view, say how it went). The
// source is whoever sent the enter; messages from another source are ignored.
bool X11WindowServer::handleDnd(XEvent& ev, std::int64_t number) {
    Display* dpy = impl_->dpy;
    const auto& m = ev.xclient;
    const Atom type = m.message_type;
    const ::Window source = ::Window(m.data.l[0]);
    auto ourXid = xWindow(number);
    auto host = [&]() -> std::shared_ptr<ui::ViewHost> {
        auto w = window(number);
        return w ? w->contentHost() : nullptr;
    };
    auto provisional = [&] {
        ui::DragItem item;
        if (impl_->dnd->files) item.filePaths = {""};  // data arrives with the drop
        if (impl_->dnd->text) item.text = " ";
        if (impl_->dnd->image) item.image = Image::filled(1, 1, Color::clear());
        return item;
    };
    if (type == impl_->atom("XdndEnter")) {
        Impl::Dnd d;
        d.source = source;
        d.window = number;
        std::vector<Atom> types;
        if (m.data.l[1] & 1) {
            Atom t = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, source, impl_->atom("XdndTypeList"), 0, 64, False, XA_ATOM, &t, &format, &count, &after,
                                   &data) == Success &&
                data && format == 32)
                for (unsigned long i = 0; i < count; ++i) types.push_back(reinterpret_cast<Atom*>(data)[i]);
            if (data) XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (m.data.l[i]) types.push_back(Atom(m.data.l[i]));
        }
        for (Atom a : types) {
            d.files = d.files || a == impl_->atom("text/uri-list");
            d.text = d.text || a == impl_->atom("UTF8_STRING") || a == impl_->atom("text/plain;charset=utf-8");
            d.image = d.image || a == impl_->atom("image/png");
        }
        impl_->dnd = d;
        // A drag began: the drag pasteboard changes (what it carries is known at the drop).
        WindowServer::pasteboard(PasteboardName::drag)->clearContents();
        return true;
    }
    if (!impl_->dnd || impl_->dnd->source != source) return type == impl_->atom("XdndPosition") || type == impl_->atom("XdndDrop") ||
                                                             type == impl_->atom("XdndLeave");
    if (type == impl_->atom("XdndPosition")) {
        int rx = int((m.data.l[2] >> 16) & 0xffff), ry = int(m.data.l[2] & 0xffff);
        Point global = impl_->toGlobal(rx, ry);
        auto w = window(number);
        bool accepted = false;
        if (w && w->contentHost()) {
            Point local{global.x - w->frame().minX(), w->frame().maxY() - global.y};
            impl_->dnd->at = local;
            accepted = w->contentHost()->dragMoved(local, provisional());
        }
        impl_->dnd->accepted = accepted;
        dndReply(dpy, source, ourXid, impl_->atom("XdndStatus"), accepted ? 3 : 2, 0, 0,
                 accepted ? long(impl_->atom("XdndActionCopy")) : 0);
        return true;
    }
    if (type == impl_->atom("XdndLeave")) {
        if (auto h = host()) h->dragExited();
        impl_->dnd.reset();
        return true;
    }
    if (type == impl_->atom("XdndDrop")) {
        Impl::Dnd d = *impl_->dnd;
        impl_->dnd.reset();
        bool taken = false;
        if (d.accepted) {
            ui::DragItem item;
            const Atom selection = impl_->atom("XdndSelection");
            if (d.files)
                item.filePaths =
                    checkedDroppedPaths(convertSelection(selection, "text/uri-list", m.data.l[2]), &item.otherAddresses);
            if (d.image && item.filePaths.empty())
                item.image = decodePastedImage(convertSelection(selection, "image/png", m.data.l[2], true));
            if (d.text && item.filePaths.empty() && !item.image) item.text = convertSelection(selection, "UTF8_STRING", m.data.l[2]);
            auto drag = WindowServer::pasteboard(PasteboardName::drag);
            if (!item.filePaths.empty()) drag->writeFilePaths(item.filePaths);
            else if (item.image) drag->writeImage(item.image);
            else if (!item.text.empty()) drag->writeString(item.text);
            if (auto h = host()) taken = !item.isEmpty() && h->drop(d.at, item);
        } else if (auto h = host()) {
            h->dragExited();
        }
        dndReply(dpy, source, ourXid, impl_->atom("XdndFinished"), taken ? 1 : 0, taken ? long(impl_->atom("XdndActionCopy")) : 0);
        return true;
    }
    return false;
}

// --- Drags of ours to other programs (XDND source) ----------------------------------------------

bool X11WindowServer::isDragging() const { return impl_->dragOut.has_value(); }

namespace {
// The XDND version a window speaks (its XdndAware), 0 when it takes no drops.
int xdndVersion(Display* dpy, ::Window w, Atom aware) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int version = 0;
    if (XGetWindowProperty(dpy, w, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success && data &&
        format == 32 && count == 1)
        version = int(std::min<unsigned long>(*reinterpret_cast<unsigned long*>(data), 255));
    if (data) XFree(data);
    return version;
}

::Window windowProperty(Display* dpy, ::Window w, Atom prop) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window out = 0;
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success && data &&
        format == 32 && count == 1)
        out = ::Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return out;
}
}  // namespace

void X11WindowServer::backendBeginDrag(const ui::DragItem& item, Point at) {
    if (impl_->lost || impl_->dragOut || !(pressedMouseButtons() & MouseButtons::left)) return;
    Display* dpy = impl_->dpy;
    Impl::DragOut d;
    d.item = item;
    auto& sel = impl_->xdnd;
    sel.paths = item.filePaths;
    sel.text = sanitizeUTF8(item.text.substr(0, kPasteboardMaxBytes));
    sel.png.clear();
    if (item.image) {
        auto png = encodePNG(*item.image);
        if (png.size() <= kPasteboardMaxBytes) sel.png.assign(png.begin(), png.end());
    }
    if (!sel.paths.empty()) d.types.push_back(impl_->atom("text/uri-list"));
    if (!sel.png.empty()) d.types.push_back(impl_->atom("image/png"));
    if (!sel.text.empty())
        for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) d.types.push_back(impl_->atom(t));
    if (d.types.empty()) return;
    XChangeProperty(dpy, impl_->utility, impl_->atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(d.types.data()), int(d.types.size()));
    XSetSelectionOwner(dpy, sel.atom, impl_->utility, impl_->lastTime ? impl_->lastTime : CurrentTime);
    sel.owned = XGetSelectionOwner(dpy, sel.atom) == impl_->utility;
    if (!sel.owned) return;
    if (item.preview) {
        // What follows the pointer, beside it so the window under the pointer stays the target.
        Size s = item.preview->size();
        double k = std::min(1.0, 96.0 / std::max({s.width, s.height, 1.0}));
        Size shown{std::max(1.0, std::round(s.width * k)), std::max(1.0, std::round(s.height * k))};
        d.preview = makeWindow(Rect{at.x + 12, at.y - 12 - shown.height, shown.width, shown.height},
                               {StyleMask::nonactivatingPanel, true, "Drag"});
        d.preview->setLevel(WindowLevel::popUpMenu);
        d.preview->setIgnoresMouseEvents(true);
        d.preview->setOpaque(false);
        d.preview->setBackgroundColor(Color::clear());
        d.preview->setAlphaValue(0.8);
        d.preview->setContentHost(std::make_shared<ui::ViewHost>(ui::Image(item.preview).resizable().scaledToFit(), shown));
        d.preview->orderFront();
    }
    impl_->dragOut = std::move(d);
}

// The pointer moved during our drag: find the window under it that takes XDND drops (or ours),
// tell the one left and the one entered, and send the position.
void X11WindowServer::dragSourceMoved(double rootX, double rootY) {
    auto& d = *impl_->dragOut;
    Display* dpy = impl_->dpy;
    d.rootX = int(std::lround(rootX)), d.rootY = int(std::lround(rootY));
    Point global = impl_->toGlobal(d.rootX, d.rootY);
    if (d.preview) {
        Rect f = d.preview->frame();
        d.preview->setFrame(Rect{global.x + 12, global.y - 12 - f.height(), f.width(), f.height()});
    }
    ::Window target = 0;
    int version = 0;
    std::int64_t ours = 0;
    const Atom aware = impl_->atom("XdndAware");
    ::Window at = impl_->root, child = 0;
    int x = 0, y = 0;
    for (int depth = 0; depth < 16 && XTranslateCoordinates(dpy, impl_->root, at, d.rootX, d.rootY, &x, &y, &child) && child; ++depth) {
        at = child;
        if (impl_->byXid.count(at)) {
            auto w = windowAt(global);
            ours = w ? w->windowNumber() : 0;
            break;
        }
        if ((version = xdndVersion(dpy, at, aware)) >= 3) {
            target = at;
            break;
        }
    }
    if (target != d.target || ours != d.ours) {
        if (d.target) dndReply(dpy, d.sendTo, impl_->utility, impl_->atom("XdndLeave"), 0, 0, 0, 0, d.target);
        if (d.ours)
            if (auto w = window(d.ours); w && w->contentHost()) w->contentHost()->dragExited();
        d.target = target, d.ours = ours, d.accepted = false, d.waitingStatus = false, d.moved = false;
        d.version = std::min(version, 5);
        d.sendTo = target;
        if (target) {
            // A proxy names itself as its own proxy; anything else is not trusted.
            ::Window proxy = windowProperty(dpy, target, impl_->atom("XdndProxy"));
            if (proxy && windowProperty(dpy, proxy, impl_->atom("XdndProxy")) == proxy) d.sendTo = proxy;
            long l1 = long(d.version) << 24 | (d.types.size() > 3 ? 1 : 0);
            long t[3] = {0, 0, 0};
            for (std::size_t i = 0; i < d.types.size() && i < 3; ++i) t[i] = long(d.types[i]);
            dndReply(dpy, d.sendTo, impl_->utility, impl_->atom("XdndEnter"), l1, t[0], t[1], t[2], target);
        }
    }
    if (d.ours) {
        if (auto w = window(d.ours); w && w->contentHost())
            d.accepted = w->contentHost()->dragMoved(Point{global.x - w->frame().minX(), w->frame().maxY() - global.y}, d.item);
        return;
    }
    if (!d.target) return;
    // One position at a time: the next goes once the target answered this one.
    d.moved = true;
    if (!d.waitingStatus) dragSourcePosition();
}

void X11WindowServer::dragSourcePosition() {
    auto& d = *impl_->dragOut;
    d.moved = false;
    d.waitingStatus = true;
    dndReply(impl_->dpy, d.sendTo, impl_->utility, impl_->atom("XdndPosition"), 0, long(d.rootX) << 16 | (d.rootY & 0xffff),
             long(impl_->lastTime), long(impl_->atom("XdndActionCopy")), d.target);
}

void X11WindowServer::dragSourceReleased() {
    auto& d = *impl_->dragOut;
    d.released = true;
    if (d.ours) {
        auto w = window(d.ours);
        if (w && w->contentHost()) {
            Point global = impl_->toGlobal(d.rootX, d.rootY);
            w->contentHost()->drop(Point{global.x - w->frame().minX(), w->frame().maxY() - global.y}, d.item);
        }
        return dragSourceEnd(false);
    }
    if (!d.target) return dragSourceEnd(false);
    if (!d.waitingStatus) return dragSourceEnd(d.accepted);
    // The target has not answered the last position yet: its answer decides, within a second.
    std::weak_ptr<bool> alive = aliveToken();
    d.giveUp = RunLoop::main().addTimer(1.0, false, [this, alive] {
        if (!alive.expired() && impl_->dragOut && impl_->dragOut->released) dragSourceEnd(false);
    });
}

// Ends our drag: a drop to an accepting target (it then fetches XdndSelection from us), or a
// leave.
void X11WindowServer::dragSourceEnd(bool drop) {
    Impl::DragOut d = std::move(*impl_->dragOut);
    impl_->dragOut.reset();
    if (d.giveUp) d.giveUp->invalidate();
    if (d.preview) d.preview->close();
    if (d.target && drop) {
        impl_->dropTarget = d.target;
        dndReply(impl_->dpy, d.sendTo, impl_->utility, impl_->atom("XdndDrop"), 0, long(impl_->lastTime), 0, 0, d.target);
    } else if (d.target) {
        dndReply(impl_->dpy, d.sendTo, impl_->utility, impl_->atom("XdndLeave"), 0, 0, 0, 0, d.target);
    }
}

// XdndStatus and XdndFinished sent to our drag's window, taken only from the target we speak to.
bool X11WindowServer::handleDragSourceReply(XEvent& ev) {
    const auto& m = ev.xclient;
    const ::Window from = ::Window(m.data.l[0]);
    if (m.message_type == impl_->atom("XdndStatus")) {
        if (!impl_->dragOut || !impl_->dragOut->target || from != impl_->dragOut->target) return true;
        auto& d = *impl_->dragOut;
        d.waitingStatus = false;
        d.accepted = (m.data.l[1] & 1) != 0;
        if (d.released) dragSourceEnd(d.accepted);
        else if (d.moved) dragSourcePosition();
        return true;
    }
    if (m.message_type == impl_->atom("XdndFinished")) {
        if (from == impl_->dropTarget && impl_->dropTarget) impl_->dropTarget = 0;
        return true;
    }
    return false;
}

// --- Window manager states: full screen, above, below; moves; the hidden cursor -----------------

namespace {
constexpr long kNetStateRemove = 0, kNetStateAdd = 1;
constexpr long kMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE

std::optional<::Window> netWindowProperty(Display* dpy, ::Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<::Window> found;
    if (XGetWindowProperty(dpy, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        found = ::Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return found;
}
}  // namespace

bool X11WindowServer::windowManagerRuns() const {
    Display* dpy = impl_->dpy;
    if (impl_->lost) return false;
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    // The root names a check window that names itself: a stale id left by a manager that quit
    // does not (the read fails quietly).
    auto named = netWindowProperty(dpy, impl_->root, check);
    return named && *named && netWindowProperty(dpy, *named, check) == named;
}

bool X11WindowServer::hasNetState(unsigned long xid, const char* state) const {
    Display* dpy = impl_->dpy;
    const Atom wanted = XInternAtom(dpy, state, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

void X11WindowServer::setNetState(std::int64_t number, const char* state, bool on) {
    auto it = impl_->wins.find(number);
    if (it == impl_->wins.end()) return;
    Display* dpy = impl_->dpy;
    const Atom netState = impl_->atom("_NET_WM_STATE");
    const Atom atom = impl_->atom(state);
    if (!it->second.mapped) {
        // Before mapping the window manager reads the property itself.
        std::vector<unsigned long> atoms;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, it->second.xid, netState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success && data && type == XA_ATOM && format == 32)
            atoms.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data) XFree(data);
        std::erase(atoms, atom);
        if (on) atoms.push_back(atom);
        XChangeProperty(dpy, it->second.xid, netState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    } else {
        XClientMessageEvent m{};
        m.type = ClientMessage;
        m.window = it->second.xid;
        m.message_type = netState;
        m.format = 32;
        m.data.l[0] = on ? kNetStateAdd : kNetStateRemove;
        m.data.l[1] = long(atom);
        m.data.l[3] = 1;  // from an application
        XSendEvent(dpy, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, reinterpret_cast<XEvent*>(&m));
    }
    XFlush(dpy);
}

void X11WindowServer::backendFullScreen(Window& w, bool fullScreen) {
    auto it = impl_->wins.find(w.windowNumber());
    // Not ours to place, or not managed: no manager answers, and the request times out.
    if (it == impl_->wins.end() || !it->second.managed) return;
    setNetState(w.windowNumber(), "_NET_WM_STATE_FULLSCREEN", fullScreen);
    checkFullScreen(w);
}

// Full screen has arrived when the manager says so and the window fills its monitor; it has
// ended when the state is gone.
void X11WindowServer::checkFullScreen(Window& w) {
    if (!w.isChangingFullScreen() && !w.isFullScreen()) return;
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || !it->second.mapped) return;
    const bool state = hasNetState(it->second.xid, "_NET_WM_STATE_FULLSCREEN");
    bool fills = false;
    if (state) {
        XWindowAttributes a;
        int rx = 0, ry = 0;
        ::Window child = 0;
        if (XGetWindowAttributes(impl_->dpy, it->second.xid, &a) &&
            XTranslateCoordinates(impl_->dpy, it->second.xid, impl_->root, 0, 0, &rx, &ry, &child)) {
            const Point topLeft = impl_->toGlobal(rx, ry);
            const Rect frame{topLeft.x, topLeft.y - a.height, double(a.width), double(a.height)};
            for (const auto& screen : screens()) fills = fills || screen.frame == frame;
        }
    }
    if (state && fills) fullScreenChangedOnServer(w, true);
    else if (!state) fullScreenChangedOnServer(w, false);
}

// The manager reads the hints again when they change: only the minimum is replaced.
void X11WindowServer::backendMinSize(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || !it->second.managed || !(w.styleMask() & StyleMask::resizable)) return;
    XSizeHints size{};
    long supplied = 0;
    if (!XGetWMNormalHints(impl_->dpy, it->second.xid, &size, &supplied)) size = XSizeHints{};
    size.flags |= PMinSize;
    size.min_width = std::max(1, int(std::ceil(w.minSize().width)));
    size.min_height = std::max(1, int(std::ceil(w.minSize().height)));
    XSetWMNormalHints(impl_->dpy, it->second.xid, &size);
    XFlush(impl_->dpy);
}

void X11WindowServer::backendKeepsOnTop(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || !it->second.managed) return;
    setNetState(w.windowNumber(), "_NET_WM_STATE_ABOVE", w.keepsOnTop());
}

void X11WindowServer::backendWindowDrag(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || !it->second.managed || !it->second.mapped) return;
    Display* dpy = impl_->dpy;
    // The press's implicit grab is ours: the manager takes the pointer only once it is let go.
    const unsigned long time = impl_->lastTime ? impl_->lastTime : CurrentTime;
    XUngrabPointer(dpy, time);
    // A press seen through XInput2 holds an XInput2 grab, which the core request leaves alone.
    int pointer = 0;
    if (impl_->xiOpcode && XIGetClientPointer(dpy, None, &pointer)) XIUngrabDevice(dpy, pointer, time);
    const Point at = mouseLocation();
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.window = it->second.xid;
    m.message_type = impl_->atom("_NET_WM_MOVERESIZE");
    m.format = 32;
    m.data.l[0] = std::lround(at.x + impl_->originLeft);
    m.data.l[1] = std::lround(impl_->originBottom - at.y);
    m.data.l[2] = kMoveResizeMove;
    m.data.l[3] = Button1;
    m.data.l[4] = 1;  // from an application
    XSendEvent(dpy, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, reinterpret_cast<XEvent*>(&m));
    XFlush(dpy);
}

void X11WindowServer::backendCursorHidden(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || !impl_->hasXFixes) return;
    // XFixes hides the pointer while it lies over this window; a move shows it again.
    if (w.isCursorHidden()) XFixesHideCursor(impl_->dpy, it->second.xid);
    else XFixesShowCursor(impl_->dpy, it->second.xid);
    XFlush(impl_->dpy);
}

// Under a window manager: a managed window that it keeps below the others (and above the
// desktop's own window), on every workspace, out of the taskbar and pager, without decorations
// and taking no input. Without one the override-redirect window stays, lowered at each restack.
void X11WindowServer::makeDesktopLayer(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    Impl::Win& win = it->second;
    win.desktopLayer = true;
    Display* dpy = impl_->dpy;
    // No input at all: an empty input shape, and no focus from the manager.
    clearInputShape(dpy, win.xid);
    if (!windowManagerRuns() || win.trayIcon) return;
    XSetWindowAttributes a{};
    a.override_redirect = False;
    XChangeWindowAttributes(dpy, win.xid, CWOverrideRedirect, &a);
    win.overrideRedirect = false;
    win.managed = true;
    Atom type = impl_->atom("_NET_WM_WINDOW_TYPE_NORMAL");
    XChangeProperty(dpy, win.xid, impl_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    std::vector<Atom> states = {impl_->atom("_NET_WM_STATE_BELOW"), impl_->atom("_NET_WM_STATE_STICKY"),
                                impl_->atom("_NET_WM_STATE_SKIP_TASKBAR"), impl_->atom("_NET_WM_STATE_SKIP_PAGER")};
    win.maximizedOverMonitor = fillsAMonitor(w);
    if (win.maximizedOverMonitor)
        for (const char* m : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}) states.push_back(impl_->atom(m));
    XChangeProperty(dpy, win.xid, impl_->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), int(states.size()));
    unsigned long everyDesktop = 0xFFFFFFFFul;
    XChangeProperty(dpy, win.xid, impl_->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&everyDesktop), 1);
    unsigned long motif[5] = {2, 0, 0, 0, 0};  // decorations only, none of them
    const Atom motifAtom = impl_->atom("_MOTIF_WM_HINTS");
    XChangeProperty(dpy, win.xid, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = False;
    hints.initial_state = NormalState;
    XSetWMHints(dpy, win.xid, &hints);
    XSizeHints size{};
    int x, y;
    unsigned width, height;
    impl_->toX(w.frame(), x, y, width, height);
    size.flags = USPosition | PPosition | USSize;
    size.x = x, size.y = y, size.width = int(width), size.height = int(height);
    XSetWMNormalHints(dpy, win.xid, &size);
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(dpy, win.xid, impl_->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XFlush(dpy);
}

}  // namespace platform
