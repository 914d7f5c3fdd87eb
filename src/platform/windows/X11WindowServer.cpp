#include "platform/windows/X11WindowServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"

// X headers last: they define macros (None, Bool, Status, Always...) and global Window/Screen.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/shape.h>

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

std::string uuidFromName(const std::string& name) {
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
}  // namespace

struct X11WindowServer::Impl {
    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int randrEvent = -1;
    bool hasRandr = false;
    double originBottom = 0;  // X y of the first screen's bottom edge
    double originLeft = 0;    // X x of the first screen's left edge
    struct Win {
        ::Window xid = 0;
        GC gc = nullptr;
        bool mapped = false;
        bool overrideRedirect = true;
        bool trayIcon = false;  // embedded in a system tray: the tray maps and places it
    };
    bool creatingTrayIcon = false;
    bool lost = false;          // the connection to the X server broke
    ::Window focusBefore = 0;  // the focus our key window took over
    int focusRevertBefore = RevertToPointerRoot;
    std::map<std::int64_t, Win> wins;
    std::set<std::int64_t> presentedElsewhere;  // windows a swapchain draws
    std::map<::Window, std::int64_t> byXid;
    std::shared_ptr<RunLoopSource> source;
    std::shared_ptr<RunLoopObserver> observer;
    std::shared_ptr<Timer> sampler;
    std::uint32_t lastButtons = 0;
    Point lastPointer{};
    bool sampledOutside = false;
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

std::shared_ptr<X11WindowServer> X11WindowServer::connect(const char* display) {
    Display* dpy = XOpenDisplay(display);
    if (!dpy) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->dpy = dpy;
    impl->screen = DefaultScreen(dpy);
    impl->root = RootWindow(dpy, impl->screen);
    XVisualInfo vi;
    int shapeEvent = 0, shapeError = 0;
    if (!XMatchVisualInfo(dpy, impl->screen, 32, TrueColor, &vi) || !XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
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

X11WindowServer::X11WindowServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11WindowServer::~X11WindowServer() {
    if (impl_->source) impl_->source->invalidate();
    if (impl_->observer) impl_->observer->invalidate();
    if (impl_->sampler) impl_->sampler->invalidate();
    impl_->statusWindows.clear();
    for (auto& [n, w] : impl_->wins) {
        if (w.gc) XFreeGC(impl_->dpy, w.gc);
        XDestroyWindow(impl_->dpy, w.xid);
    }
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
    };
    std::vector<Raw> raws;
    if (impl_->hasRandr) {
        int n = 0;
        XRRMonitorInfo* mons = XRRGetMonitors(dpy, impl_->root, True, &n);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, impl_->root);
        for (int i = 0; i < n; ++i) {
            Raw r{mons[i].x, mons[i].y, mons[i].width, mons[i].height, mons[i].primary != 0, {}, 0, 60};
            if (char* nm = XGetAtomName(dpy, mons[i].name)) {
                r.name = nm;
                XFree(nm);
            }
            if (mons[i].noutput > 0) r.number = static_cast<std::uint32_t>(mons[i].outputs[0]);
            if (res && mons[i].noutput > 0) {
                if (XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, mons[i].outputs[0])) {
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
        raws.push_back({0, 0, DisplayWidth(dpy, impl_->screen), DisplayHeight(dpy, impl_->screen), true, "Screen", 1, 60});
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
        s.displayUUID = uuidFromName(r.name.empty() ? std::to_string(r.number) : r.name);
        s.localizedName = r.name.empty() ? "Display" : r.name;
        s.maximumFramesPerSecond = r.fps;
        s.asleep = asleep;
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
                   KeyReleaseMask | VisibilityChangeMask | StructureNotifyMask | LeaveWindowMask;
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
    }
    impl_->wins[w.windowNumber()] = win;
    impl_->byXid[xid] = w.windowNumber();
    if (w.ignoresMouseEvents()) backendInputShape(w);
    XFlush(dpy);
}

void X11WindowServer::backendDestroy(Window& w) {
    impl_->presentedElsewhere.erase(w.windowNumber());
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    if (it->second.gc) XFreeGC(impl_->dpy, it->second.gc);
    XDestroyWindow(impl_->dpy, it->second.xid);
    impl_->byXid.erase(it->second.xid);
    impl_->wins.erase(it);
    XFlush(impl_->dpy);
}

void X11WindowServer::backendRestack() {
    Display* dpy = impl_->dpy;
    auto ordered = orderedWindows();  // front to back
    std::map<std::int64_t, bool> shown;
    for (auto& w : ordered) shown[w->windowNumber()] = true;
    for (auto& [n, win] : impl_->wins) {
        if (win.trayIcon) continue;  // the tray maps and stacks it
        bool want = shown.count(n) != 0;
        if (want && !win.mapped) {
            XMapWindow(dpy, win.xid);
            win.mapped = true;
        } else if (!want && win.mapped) {
            XUnmapWindow(dpy, win.xid);
            win.mapped = false;
        }
    }
    // Back to front: raising each in turn leaves the front-most on top; negative levels go below
    // everything, the lowest last.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        if ((*it)->level() < 0) continue;
        auto found = impl_->wins.find((*it)->windowNumber());
        if (found != impl_->wins.end() && !found->second.trayIcon) XRaiseWindow(dpy, found->second.xid);
    }
    for (auto& w : ordered) {
        if (w->level() >= 0) continue;
        auto found = impl_->wins.find(w->windowNumber());
        if (found != impl_->wins.end()) XLowerWindow(dpy, found->second.xid);
    }
    XFlush(dpy);
}

void X11WindowServer::backendFrame(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || it->second.trayIcon) return;
    int x, y;
    unsigned width, height;
    impl_->toX(w.frame(), x, y, width, height);
    XMoveResizeWindow(impl_->dpy, it->second.xid, x, y, width, height);
    XFlush(impl_->dpy);
}

void X11WindowServer::backendInputShape(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    if (w.ignoresMouseEvents())
        XShapeCombineRectangles(impl_->dpy, it->second.xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        XShapeCombineMask(impl_->dpy, it->second.xid, ShapeInput, 0, 0, 0 /* None: the default shape */, ShapeSet);
    XFlush(impl_->dpy);
}

void X11WindowServer::backendAlpha(Window& w) { backendPresent(w); }

void X11WindowServer::backendPresent(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    ImageRef img = w.contentImage();
    if (it == impl_->wins.end() || !img || impl_->presentedElsewhere.count(w.windowNumber())) return;
    int width = img->width(), height = img->height();
    double alpha = w.alphaValue();
    // Premultiplied RGBA -> the server's 32-bit BGRA (ARGB in a little-endian word).
    auto* buf = static_cast<std::uint8_t*>(std::malloc(std::size_t(width) * height * 4));
    if (!buf) return;
    const std::uint8_t* src = img->pixels();
    std::size_t n = std::size_t(width) * height;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = src + i * 4;
        std::uint8_t* q = buf + i * 4;
        if (alpha >= 1) {
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        } else {
            q[0] = std::uint8_t(p[2] * alpha + 0.5), q[1] = std::uint8_t(p[1] * alpha + 0.5);
            q[2] = std::uint8_t(p[0] * alpha + 0.5), q[3] = std::uint8_t(p[3] * alpha + 0.5);
        }
    }
    XImage* xi = XCreateImage(impl_->dpy, impl_->visual, 32, ZPixmap, 0, reinterpret_cast<char*>(buf), unsigned(width),
                              unsigned(height), 32, width * 4);
    if (!xi) {
        std::free(buf);
        return;
    }
    xi->byte_order = LSBFirst;
    XPutImage(impl_->dpy, it->second.xid, it->second.gc, xi, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XDestroyImage(xi);  // frees buf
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
        std::string symbol = item->symbolName;
        ImageRef image = item->image;
        win->setContentHost(std::make_shared<ui::ViewHost>(
            ui::ZStack({image ? ui::Image(image).resizable().scaledToFit() : ui::Symbol(symbol.empty() ? "circle" : symbol, 16)})
                .foregroundColor(Color::white())
                .frame(side, side)
                .background(Color::white(0.15, 0.85), ui::RoundedRectangle(5)),
            Size{side, side}));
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
    if (hasGlobalMonitors()) {
        if (impl_->sampler && impl_->sampler->isValid()) return;
        // The destructor invalidates the timer, so `this` outlives every firing.
        impl_->sampler = RunLoop::main().addTimer(1.0 / 60, true, [this] { samplePointer(); },
                                                  TimerOptions{0.005, RunLoopMode::common});
    } else if (impl_->sampler) {
        impl_->sampler->invalidate();
        impl_->sampler.reset();
    }
}

void X11WindowServer::samplePointer() {
    if (!hasGlobalMonitors() || impl_->lost) return;
    ::Window rootRet = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(impl_->dpy, impl_->root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) return;
    bool ours = child != 0 && impl_->byXid.count(child) != 0;
    if (ours) {
        auto n = impl_->byXid[child];
        if (auto w = window(n); w && w->ignoresMouseEvents()) ours = false;
    }
    std::uint32_t buttons = ((mask & Button1Mask) ? MouseButtons::left : 0) | ((mask & Button3Mask) ? MouseButtons::right : 0) |
                            ((mask & Button2Mask) ? MouseButtons::middle : 0);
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
        if (impl_->hasRandr && (ev.type == impl_->randrEvent + RRScreenChangeNotify || ev.type == impl_->randrEvent + RRNotify)) {
            XRRUpdateConfiguration(&ev);
            screensChanged = true;
            continue;
        }
        auto found = impl_->byXid.find(ev.xany.window);
        std::int64_t number = found == impl_->byXid.end() ? 0 : found->second;
        switch (ev.type) {
            case Expose:
                if (number && ev.xexpose.count == 0)
                    if (auto w = window(number)) backendPresent(*w);
                break;
            case ButtonPress:
            case ButtonRelease: {
                Event e;
                e.timestamp = eventTime();
                e.screenLocation = impl_->toGlobal(ev.xbutton.x_root, ev.xbutton.y_root);
                e.modifierFlags = fromXModifiers(ev.xbutton.state);
                e.clickCount = 1;
                unsigned b = ev.xbutton.button;
                bool press = ev.type == ButtonPress;
                std::uint32_t buttons = pressedMouseButtons();
                if (b >= 4 && b <= 7) {
                    if (!press) break;
                    e.type = EventType::scrollWheel;
                    e.scrollingDeltaY = b == 4 ? 1 : b == 5 ? -1 : 0;
                    e.scrollingDeltaX = b == 6 ? 1 : b == 7 ? -1 : 0;
                } else if (b == 1) {
                    e.type = press ? EventType::leftMouseDown : EventType::leftMouseUp;
                    buttons = press ? (buttons | MouseButtons::left) : (buttons & ~MouseButtons::left);
                } else if (b == 3) {
                    e.type = press ? EventType::rightMouseDown : EventType::rightMouseUp;
                    buttons = press ? (buttons | MouseButtons::right) : (buttons & ~MouseButtons::right);
                } else {
                    break;
                }
                setPointerState(e.screenLocation, buttons);
                impl_->lastButtons = buttons;
                dispatch(e, number);
                break;
            }
            case MotionNotify: {
                Event e;
                e.timestamp = eventTime();
                e.screenLocation = impl_->toGlobal(ev.xmotion.x_root, ev.xmotion.y_root);
                e.modifierFlags = fromXModifiers(ev.xmotion.state);
                e.type = (ev.xmotion.state & Button1Mask) ? EventType::leftMouseDragged
                         : (ev.xmotion.state & Button3Mask) ? EventType::rightMouseDragged
                                                            : EventType::mouseMoved;
                setPointerState(e.screenLocation, pressedMouseButtons());
                impl_->lastPointer = e.screenLocation;
                dispatch(e, number);
                break;
            }
            case LeaveNotify: {
                // The pointer left for no window of ours (or another program's): what it hovered
                // is left. Crossings caused by grabs and into child windows are not leaving.
                if (ev.xcrossing.mode != NotifyNormal || ev.xcrossing.detail == NotifyInferior) break;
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
                auto code = KeyCode::fromX11Keysym(sym);
                std::uint32_t mods = fromXModifiers(ev.xkey.state);
                if (ev.xkey.window == impl_->root) {
                    if (ev.type == KeyPress && code) hotKeyPressed(*code, mods);
                    break;
                }
                Event e;
                e.type = ev.type == KeyPress ? EventType::keyDown : EventType::keyUp;
                e.timestamp = eventTime();
                e.screenLocation = mouseLocation();
                e.keyCode = code.value_or(0xffff);
                e.modifierFlags = mods;
                char text[16] = {};
                int len = XLookupString(&ev.xkey, text, sizeof text - 1, nullptr, nullptr);
                if (len > 0) e.characters.assign(text, std::size_t(len));
                dispatch(e, number);
                break;
            }
            default: break;
        }
    }
    if (impl_->lost) {
        stopReading();
        return;
    }
    if (screensChanged) refreshScreens();
}

}  // namespace platform
