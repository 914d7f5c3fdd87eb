#include "platform/windows/X11WindowServerImpl.h"
#include "platform/foundation/ProcessIdentity.h"

#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform {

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
    impl_->space.toX(w.frame(), x, y, width, height);
    ::Window xid = XCreateWindow(dpy, impl_->root, x, y, width, height, 0, 32, InputOutput, impl_->visual,
                                 CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    if (!w.title().empty()) XStoreName(dpy, xid, w.title().c_str());
    const auto& me = ProcessIdentity::current();
    std::string instance = me.folderName();
    XClassHint hint{instance.data(), const_cast<char*>(me.name.c_str())};
    XSetClassHint(dpy, xid, &hint);
    Impl::Win win;
    win.xid = xid;
    win.gc = XCreateGC(dpy, xid, 0, nullptr);
    win.overrideRedirect = !managed && !tray;
    win.trayIcon = tray;
    if (tray) {
        // XEmbed protocol version 0, mapped by the embedder.
        unsigned long info[2] = {0, 1};
        Atom xembedInfo = impl_->atoms.xembedInfo;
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
        XChangeProperty(dpy, xid, impl_->atoms.xdndAware, XA_ATOM, 32, PropModeReplace,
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
    impl_->releaseSharedPixels(it->second);
    if (it->second.gc) XFreeGC(impl_->dpy, it->second.gc);
    XDestroyWindow(impl_->dpy, it->second.xid);
    impl_->byXid.erase(it->second.xid);
    impl_->wins.erase(it);
    XFlush(impl_->dpy);
}

bool X11WindowServer::screenSaverOn() const { return impl_->saverOn; }

void X11WindowServer::backendStaysBelowChanged() { backendRestack(); }

void X11WindowServer::backendRestack() { restackOurs(false); }

void X11WindowServer::restackOurs(bool othersRestacked) {
    Display* dpy = impl_->dpy;
    auto ordered = orderedWindows();  // front to back
    std::map<std::int64_t, bool> shown;
    for (auto& w : ordered) shown[w->windowNumber()] = true;
    bool desktopMapped = false;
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
                if (auto w = window(n); w && WindowLevel::isDesktopKind(w->level())) makeDesktopLayer(*w);
            desktopMapped = desktopMapped || (!win.mapped && win.desktopLayer);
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
        if (othersRestacked && !(*it)->raisesOnRestack()) continue;
        auto found = impl_->wins.find((*it)->windowNumber());
        // Managed windows are stacked by the window manager (their X window is inside its frame).
        if (found != impl_->wins.end() && !found->second.trayIcon && !found->second.managed) XRaiseWindow(dpy, found->second.xid);
    }
    for (auto& w : ordered) {
        if (w->level() >= 0) continue;
        auto found = impl_->wins.find(w->windowNumber());
        if (found != impl_->wins.end()) XLowerWindow(dpy, found->second.xid);
    }
    // The manager keeps our desktop-kind windows in one layer and puts a newly mapped one on top of
    // it: after a map they are raised back to front within that layer, so their levels hold (the
    // scene above the transition overlay and the desktop lyrics).
    if (desktopMapped && windowManagerRuns())
        for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
            auto found = impl_->wins.find((*it)->windowNumber());
            if (found == impl_->wins.end() || !found->second.desktopLayer || !found->second.managed) continue;
            XClientMessageEvent m{};
            m.type = ClientMessage;
            m.window = found->second.xid;
            m.message_type = impl_->atoms.netRestackWindow;
            m.format = 32;
            m.data.l[0] = 2;  // the source a manager honours for restacking
            m.data.l[1] = 0;  // no sibling: the top of its layer
            m.data.l[2] = Above;
            XSendEvent(dpy, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, reinterpret_cast<XEvent*>(&m));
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
        for (Atom m : {impl_->atoms.netWmStateMaximizedVert, impl_->atoms.netWmStateMaximizedHorz}) setNetState(w.windowNumber(), m, on);
        win.maximizedOverMonitor = on;
    };
    if (win.maximizedOverMonitor && !maximize) setMaximized(false);
    int x, y;
    unsigned width, height;
    impl_->space.toX(w.frame(), x, y, width, height);
    XMoveResizeWindow(impl_->dpy, win.xid, x, y, width, height);
    if (maximize && !win.maximizedOverMonitor) setMaximized(true);
    if (w.outline()) backendOutline(w);  // its rows are counted from the top
    XFlush(impl_->dpy);
}

void clearInputShape(Display* dpy, ::Window xid) { XShapeCombineRectangles(dpy, xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted); }

void X11WindowServer::backendInputShape(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end()) return;
    const EdgeInsets& in = w.inputInsets();
    // A window just above the desktop picture never takes input; the higher desktop kinds do.
    if (w.ignoresMouseEvents() || (it->second.desktopLayer && w.level() == WindowLevel::aboveDesktop)) {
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
        const Atom opacity = impl_->atoms.netWmWindowOpacity;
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

namespace {
// Windows smaller than this send their pixels in the request: a shared segment costs a round
// trip to set up and pays off only where frames are large.
constexpr long kSharedPixelsFrom = 256 * 256;
// A frame that changed fewer pixels than this (a level meter's bars, a caret) sends them in its
// requests even where the window shares memory: a shared put asks the server for a completion
// event, one more wake-up a frame, which costs more than sending so few pixels.
constexpr double kSharedFrameFrom = 128 * 128;

int gShareFailed = 0;
int shareErrorHandler(Display*, XErrorEvent*) {
    gShareFailed = 1;
    return 0;
}
}  // namespace

// The window's pixels in memory the X server reads itself (MIT-SHM), laid out as its image: a
// frame's parts are written there and named by small requests instead of sent over the socket.
// Null where the server does not share memory with us (no extension, another machine, a
// segment refused): the parts then go in the requests.
XImage* X11WindowServer::Impl::sharedPixels(Win& win, int width, int height) {
    if (!shm || lost || long(width) * height < kSharedPixelsFrom) {
        releaseSharedPixels(win);
        return nullptr;
    }
    if (win.shared && win.shared->width == width && win.shared->height == height) return win.shared;
    releaseSharedPixels(win);
    // The image points at its segment's description: it lives in the window's record.
    XShmSegmentInfo& info = win.sharedInfo;
    info = {};
    XImage* image = XShmCreateImage(dpy, visual, 32, ZPixmap, nullptr, &info, unsigned(width), unsigned(height));
    if (!image) return nullptr;
    auto giveUp = [&](const char* why) {
        image->data = nullptr;
        XDestroyImage(image);
        info = {};
        shm = false;
        x11Log().info(std::string("frames go over the socket: ") + why);
        return nullptr;
    };
    // Written as native 32-bit words, which the server must read as its own.
    const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (image->bits_per_pixel != 32 || image->byte_order != native) return giveUp("its image layout is not ours");
    const std::size_t bytes = std::size_t(image->bytes_per_line) * std::size_t(height);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return giveUp("no shared memory segment");
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return giveUp("the shared memory segment could not be mapped");
    }
    info.shmid = id;
    info.shmaddr = image->data = static_cast<char*>(at);
    info.readOnly = True;  // the server only reads what we wrote
    gShareFailed = 0;
    XErrorHandler previous = XSetErrorHandler(shareErrorHandler);
    XShmAttach(dpy, &info);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    // Removed once both sides let go of it, however this process ends.
    shmctl(id, IPC_RMID, nullptr);
    if (gShareFailed) {
        shmdt(at);
        return giveUp("the X server could not attach the segment");
    }
    win.shared = image;
    win.sharedPending = 0;
    return image;
}

void X11WindowServer::Impl::releaseSharedPixels(Win& win) {
    if (!win.shared) return;
    if (!lost) XShmDetach(dpy, &win.sharedInfo);
    win.shared->data = nullptr;  // the segment's, not the image's to free
    XDestroyImage(win.shared);
    shmdt(win.sharedInfo.shmaddr);
    win.shared = nullptr;
    win.sharedInfo = {};
    win.sharedPending = 0;
}

// The server reads a shared part when it runs the request: the last frame's must be read before
// its pixels are written over. Its completion usually came long before the next frame.
void X11WindowServer::Impl::awaitSharedPixelsRead(Win& win) {
    if (!win.sharedPending) return;
    auto read = [&] { return long(XLastKnownRequestProcessed(dpy) - win.sharedPending) >= 0; };
    if (!read()) XEventsQueued(dpy, QueuedAfterReading);
    if (!read()) {
        ++puts.waits;
        XSync(dpy, False);
    }
    win.sharedPending = 0;
}

// Sends the window's image, or only the part its last drawing changed (the server keeps the rest).
void X11WindowServer::present(Window& w, bool whole) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || impl_->presentedElsewhere.count(w.windowNumber()) || impl_->lost) return;
    // A view host's canvas is read as it stands (already the server's words); a drawing
    // callback's image otherwise.
    const Window::PixelRows rows = w.contentPixels();
    ImageRef img = rows.data ? nullptr : w.contentImage();
    if (!rows.data && !img) return;
    const int width = rows.data ? rows.width : img->width(), height = rows.data ? rows.height : img->height();
    Impl::Win& win = it->second;
    const Rect bounds(0, 0, width, height);
    const auto& parts = w.changedPixelRects();
    double changed = whole ? bounds.width() * bounds.height() : 0;
    if (!whole)
        for (const Rect& part : parts) changed += part.intersection(bounds).width() * part.intersection(bounds).height();
    const bool share = impl_->sharedPixels(win, width, height) && changed >= kSharedFrameFrom;
    if (share) impl_->awaitSharedPixelsRead(win);
    if (whole) {
        putPixels(w, rows, img.get(), bounds, true, true, share);
    } else {
        std::size_t last = parts.size();
        for (std::size_t i = parts.size(); i-- > 0;)
            if (!parts[i].intersection(bounds).isEmpty()) {
                last = i;
                break;
            }
        for (std::size_t i = 0; i < parts.size(); ++i)
            putPixels(w, rows, img.get(), parts[i].intersection(bounds), false, i == last, share);
    }
    // One write for all the parts: a picture changed in dozens of small places sends them together.
    XFlush(impl_->dpy);
}

// Sends one rectangle of the window's pixels: from `rows` (a canvas's words) where they are
// given, else from `img`. `last`: the frame's last part, whose shared put asks the server to tell
// when it has read it. `share`: through the window's shared pixels, else in the request.
void X11WindowServer::putPixels(Window& w, const Window::PixelRows& rows, const Image* img, const Rect& area, bool whole,
                                bool last, bool share) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || (!rows.data && !img) || area.isEmpty()) return;
    Impl::Win& win = it->second;
    XImage* shared = share ? win.shared : nullptr;
    const int x0 = int(area.minX()), y0 = int(area.minY());
    const int rw = int(area.maxX()) - x0, rh = int(area.maxY()) - y0;
    if (rw <= 0 || rh <= 0) return;
    // A managed window's alpha is its _NET_WM_WINDOW_OPACITY, which the compositor applies.
    double alpha = win.managed ? 1.0 : w.alphaValue();
    updateBoundingShape(w, alpha, whole ? nullptr : &area);
    // Into the shared image where the part lies in it, else packed into the request's buffer.
    std::uint32_t* out;
    std::size_t outStride;
    if (shared) {
        outStride = std::size_t(shared->bytes_per_line) / 4;
        out = reinterpret_cast<std::uint32_t*>(shared->data) + std::size_t(y0) * outStride + std::size_t(x0);
    } else {
        auto& buf = win.upload;
        const std::size_t need = std::size_t(rw) * std::size_t(rh);
        if (buf.size() < need) buf.resize(need);
        out = buf.data();
        outStride = std::size_t(rw);
    }
    // Fixed point: premultiplied channels stay within the scaled alpha.
    const std::uint32_t k = std::uint32_t(std::clamp(alpha, 0.0, 1.0) * 65536.0 + 0.5);
    auto scale = [k](std::uint32_t c) { return (c * k + 32768) >> 16; };
    if (rows.data) {
        // The canvas's premultiplied ARGB words are the server's: copied as they are.
        for (int y = 0; y < rh; ++y) {
            const std::uint8_t* p = rows.data + std::size_t(y0 + y) * rows.stride + std::size_t(x0) * 4;
            std::uint32_t* q = out + std::size_t(y) * outStride;
            if (alpha >= 1) {
                std::memcpy(q, p, std::size_t(rw) * 4);
            } else {
                for (int x = 0; x < rw; ++x) {
                    std::uint32_t v;
                    std::memcpy(&v, p + std::size_t(x) * 4, 4);
                    q[x] = scale(v >> 24) << 24 | scale(v >> 16 & 255) << 16 | scale(v >> 8 & 255) << 8 | scale(v & 255);
                }
            }
        }
    } else {
        // Premultiplied RGBA bytes -> the server's ARGB words.
        const int width = img->width();
        const std::uint8_t* src = img->pixels();
        for (int y = 0; y < rh; ++y) {
            const std::uint8_t* p = src + (std::size_t(y0 + y) * width + x0) * 4;
            std::uint32_t* q = out + std::size_t(y) * outStride;
            if (alpha >= 1 && std::endian::native == std::endian::little) {
                // Red and blue swapped in whole words, in blocks of a fixed length so the compiler
                // vectorises them.
                auto swap = [](std::uint32_t v) { return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16); };
                constexpr int kBlock = 16;
                int x = 0;
                for (; x + kBlock <= rw; x += kBlock) {
                    std::uint32_t block[kBlock];
                    std::memcpy(block, p + std::size_t(x) * 4, sizeof block);
                    for (int i = 0; i < kBlock; ++i) q[x + i] = swap(block[i]);
                }
                for (; x < rw; ++x) {
                    std::uint32_t v;
                    std::memcpy(&v, p + std::size_t(x) * 4, 4);
                    q[x] = swap(v);
                }
            } else if (alpha >= 1) {
                for (int x = 0; x < rw; ++x, p += 4)
                    q[x] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            } else {
                for (int x = 0; x < rw; ++x, p += 4)
                    q[x] = scale(p[3]) << 24 | scale(p[0]) << 16 | scale(p[1]) << 8 | scale(p[2]);
            }
        }
    }
    if (shared) {
        // The latest put is the one to wait for; only the frame's last asks for the event (were
        // that one skipped, the wait would be a round trip, never a write over unread pixels).
        win.sharedPending = NextRequest(impl_->dpy);
        XShmPutImage(impl_->dpy, win.xid, win.gc, shared, x0, y0, x0, y0, unsigned(rw), unsigned(rh), last ? True : False);
        ++impl_->puts.shared;
        return;
    }
    XImage xi{};
    xi.width = rw;
    xi.height = rh;
    xi.format = ZPixmap;
    xi.data = reinterpret_cast<char*>(out);
    // Native words, whatever the server's own order (Xlib swaps them for it).
    xi.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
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
    XPutImage(impl_->dpy, win.xid, win.gc, &xi, 0, 0, x0, y0, unsigned(rw), unsigned(rh));
    ++impl_->puts.sent;
}

namespace {

// One property read, sent now and answered later: every window's reads go out before the first
// answer is awaited, so the whole list costs a few round trips however many windows there are.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, Atom prop, std::uint32_t items) {
    return xcb_get_property(c, 0, w, xcb_atom_t(prop), XCB_GET_PROPERTY_TYPE_ANY, 0, items);
}

std::optional<std::vector<std::uint32_t>> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                                       std::uint32_t type, std::size_t maxItems) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, &error);
    std::free(error);
    if (!r) return std::nullopt;
    const int bytes = xcb_get_property_value_length(r);
    PropertyReply reply{r->type, r->format, r->value_len, r->bytes_after,
                        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(xcb_get_property_value(r)),
                                                      std::size_t(std::max(0, bytes)))};
    auto out = decodeItems32(reply, type, maxItems);
    std::free(r);
    return out;
}

std::optional<std::uint32_t> single(const std::optional<std::vector<std::uint32_t>>& items) {
    if (!items || items->size() != 1) return std::nullopt;
    return items->front();
}

}  // namespace

WindowListAtoms X11WindowServer::windowListAtoms() const {
    const X11Atoms& a = impl_->atoms;
    return {std::uint32_t(a.netWmWindowTypeDesktop), std::uint32_t(a.netWmWindowTypeDock), std::uint32_t(a.netWmWindowTypeNormal),
            std::uint32_t(a.netWmWindowTypeDialog), std::uint32_t(a.netWmWindowTypeUtility), std::uint32_t(a.netWmWindowTypeToolbar),
            std::uint32_t(a.netWmWindowTypeMenu), std::uint32_t(a.netWmWindowTypeSplash), std::uint32_t(a.netWmStateAbove),
            std::uint32_t(a.netWmStateBelow)};
}

// Other programs' top-level windows from the X stacking order (front to back), then ours. Under a
// window manager a top-level window is its frame and the client window inside it says what it is:
// the clients come from _NET_CLIENT_LIST and each is followed up to its top-level window. The
// client's type, state, process id and opacity rank it (WindowListLayer); a top-level window
// without a client (no window manager, override-redirect windows) speaks for itself.
std::vector<WindowListInfo> X11WindowServer::onScreenWindowList() const {
    Display* dpy = impl_->dpy;
    xcb_connection_t* c = XGetXCBConnection(dpy);
    const xcb_window_t root = xcb_window_t(impl_->root);
    const X11Atoms& atoms = impl_->atoms;
    constexpr std::size_t maxClients = 4096;

    auto treeCookie = xcb_query_tree(c, root);
    auto clientsCookie = askProperty(c, root, atoms.netClientList, maxClients);
    xcb_generic_error_t* error = nullptr;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, treeCookie, &error);
    std::free(error);
    auto clients = takeProperty(c, clientsCookie, XA_WINDOW, maxClients);
    if (!tree) return WindowServer::onScreenWindowList();
    std::vector<xcb_window_t> top(xcb_query_tree_children(tree), xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    std::free(tree);
    std::erase_if(top, [&](xcb_window_t w) { return impl_->byXid.count(w) != 0; });  // ours come from our own list

    // Each client's top-level window: its parent, its parent's parent..., until the root's child.
    std::map<xcb_window_t, xcb_window_t> clientOf;  // top-level window -> client
    if (clients) {
        std::set<xcb_window_t> tops(top.begin(), top.end());
        std::vector<std::pair<xcb_window_t, xcb_window_t>> walk;  // (client, window reached)
        for (std::uint32_t cl : *clients)
            if (!impl_->byXid.count(cl)) walk.push_back({cl, cl});
        for (int depth = 0; depth < 4 && !walk.empty(); ++depth) {
            std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
            for (auto [cl, at] : walk) {
                if (tops.count(at)) {
                    clientOf.emplace(at, cl);
                    continue;
                }
                next.push_back({cl, at});
            }
            std::vector<xcb_query_tree_cookie_t> asks;
            for (auto& [cl, at] : next) asks.push_back(xcb_query_tree(c, at));
            walk.clear();
            for (std::size_t i = 0; i < next.size(); ++i) {
                xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, asks[i], &error);
                std::free(error);
                if (!r) continue;
                if (r->parent != XCB_NONE && r->parent != root) walk.push_back({next[i].first, r->parent});
                else if (r->parent == root) clientOf.emplace(next[i].second, next[i].first);
                std::free(r);
            }
        }
    }

    struct Ask {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t type, state, pid, opacity, framePid, frameOpacity;
    };
    std::vector<Ask> asks;
    asks.reserve(top.size());
    for (xcb_window_t w : top) {
        auto found = clientOf.find(w);
        const xcb_window_t client = found == clientOf.end() ? w : found->second;
        asks.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                        askProperty(c, client, atoms.netWmWindowType, WindowListLayer::maxAtoms),
                        askProperty(c, client, atoms.netWmState, WindowListLayer::maxAtoms), askProperty(c, client, atoms.netWmPid, 1),
                        askProperty(c, client, atoms.netWmWindowOpacity, 1), askProperty(c, w, atoms.netWmPid, 1),
                        askProperty(c, w, atoms.netWmWindowOpacity, 1)});
    }
    const WindowListAtoms rankAtoms = windowListAtoms();
    std::vector<WindowListInfo> out;
    const double firstTop = screens().empty() ? 0 : screens().front().frame.maxY();
    // Answers come back in the order asked; the list wants front to back, the tree gives back to front.
    std::vector<WindowListInfo> backToFront;
    for (std::size_t i = 0; i < top.size(); ++i) {
        const Ask& a = asks[i];
        xcb_get_window_attributes_reply_t* attr = xcb_get_window_attributes_reply(c, a.attributes, &error);
        std::free(error);
        xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, a.geometry, &error);
        std::free(error);
        auto types = takeProperty(c, a.type, XA_ATOM, WindowListLayer::maxAtoms);
        auto states = takeProperty(c, a.state, XA_ATOM, WindowListLayer::maxAtoms);
        auto pid = single(takeProperty(c, a.pid, XA_CARDINAL, 1));
        auto opacity = single(takeProperty(c, a.opacity, XA_CARDINAL, 1));
        auto framePid = single(takeProperty(c, a.framePid, XA_CARDINAL, 1));
        auto frameOpacity = single(takeProperty(c, a.frameOpacity, XA_CARDINAL, 1));
        const bool viewable = attr && geo && attr->map_state == XCB_MAP_STATE_VIEWABLE && attr->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        if (viewable) {
            Point topLeft = impl_->space.toGlobal(geo->x, geo->y);
            WindowListInfo info;
            info.bounds = Rect{topLeft.x, firstTop - topLeft.y, double(geo->width + 2 * geo->border_width),
                               double(geo->height + 2 * geo->border_width)};
            info.layer = WindowListLayer::rank(attr->override_redirect != 0, types, states, rankAtoms);
            // A compositor reads the opacity from the frame, where the manager copies the client's.
            const auto alpha = frameOpacity ? frameOpacity : opacity;
            info.alpha = alpha ? double(*alpha) / 4294967295.0 : 1.0;
            const auto owner = pid ? pid : framePid;
            info.ownerPID = owner && *owner <= 0x7fffffffu ? std::int32_t(*owner) : 0;
            info.windowNumber = std::int64_t(top[i]);
            backToFront.push_back(info);
        }
        std::free(attr);
        std::free(geo);
    }
    out.assign(backToFront.rbegin(), backToFront.rend());
    // Ours are stacked above other programs' at positive levels and below at negative ones.
    auto ours = WindowServer::onScreenWindowList();
    std::vector<WindowListInfo> merged;
    for (auto& o : ours)
        if (o.layer > 0) merged.push_back(o);
    merged.insert(merged.end(), out.begin(), out.end());
    for (auto& o : ours)
        if (o.layer <= 0) merged.push_back(o);
    return merged;
}

// --- Window management -------------------------------------------------------------------------

void X11WindowServer::setManagedHints(Window& w, unsigned long xid) {
    Display* dpy = impl_->dpy;
    Atom protocols[] = {impl_->atoms.wmDeleteWindow};
    XSetWMProtocols(dpy, xid, protocols, 1);
    // A dialog of one of our windows: kept above it and modal to it by the window manager.
    auto parent = w.transientFor() ? impl_->wins.find(w.transientFor()) : impl_->wins.end();
    const bool dialog = parent != impl_->wins.end();
    Atom type = dialog ? impl_->atoms.netWmWindowTypeDialog : impl_->atoms.netWmWindowTypeNormal;
    XChangeProperty(dpy, xid, impl_->atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (dialog) {
        XSetTransientForHint(dpy, xid, parent->second.xid);
        Atom modal = impl_->atoms.netWmStateModal;
        XChangeProperty(dpy, xid, impl_->atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&modal), 1);
    }
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(dpy, xid, impl_->atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (!w.title().empty())
        XChangeProperty(dpy, xid, impl_->atoms.netWmName, impl_->atoms.utf8String, 8, PropModeReplace,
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
    impl_->space.toX(w.frame(), x, y, width, height);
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
        Atom a = impl_->atoms.motifWmHints;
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
    const Atom stamp = impl_->atoms.vantorTimestamp;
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
        XChangeProperty(dpy, win.xid, impl_->atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.window = win.xid;
    m.message_type = impl_->atoms.netActiveWindow;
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
    if (XGetWindowProperty(dpy, impl_->root, impl_->atoms.netActiveWindow, 0, 1, False, XA_WINDOW, &type, &format, &count,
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
    XChangeProperty(impl_->dpy, it->second.xid, impl_->atoms.netWmName, impl_->atoms.utf8String, 8, PropModeReplace,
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
    m.message_type = impl_->atoms.wmChangeState;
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
                    if (it->second.desktopLayer || w->ignoresMouseEvents() || w->inputInsets() != EdgeInsets{}) backendInputShape(*w);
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
                        for (auto& w : orderedWindows())
                            high = high || (w->level() > WindowLevel::normal && !w->isManaged() && w->raisesOnRestack());
                        if (high) restackOurs(true);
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
                    frameChangedOnServer(*w, impl_->space.toGlobal(rx, ry, a.width, a.height));
                }
                checkFullScreen(*w);
            }
            return true;
        case PropertyNotify:
            if (!managed) return false;
            if (ev.xproperty.atom == impl_->atoms.netWmState)
                if (auto w = window(number)) checkFullScreen(*w);
            return true;
        case FocusIn:
        case FocusOut:
            if (!managed || ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) return true;
            // A grab's focus events leave the focus where it is: a hot key (our passive grab on the
            // root) would otherwise find no key window while its handler runs.
            if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return true;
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
            if (number && ev.xclient.message_type == impl_->atoms.wmProtocols &&
                Atom(ev.xclient.data.l[0]) == impl_->atoms.wmDeleteWindow) {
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

void X11WindowServer::updateBoundingShape(Window& w, double alpha, const Rect* changed) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || it->second.trayIcon) return;
    Display* dpy = impl_->dpy;
    auto& win = it->second;
    if (w.outline()) return;  // the window said what it covers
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
    // Only a shaped window needs the image (a view host's is brought up to date for it).
    const ImageRef held = w.contentImage();
    if (!held) return;
    const Image& image = *held;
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

// A window drawn from the GPU says what it covers: its outline, in whole pixels (a pixel counts
// when its centre lies inside), is the bounding shape without a compositor.
void X11WindowServer::backendOutline(Window& w) {
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || it->second.trayIcon) return;
    Display* dpy = impl_->dpy;
    auto& win = it->second;
    win.shapeRows.clear();
    if (impl_->compositor || !w.outline()) {
        if (win.shapeHash) {
            XShapeCombineMask(dpy, win.xid, ShapeBounding, 0, 0, 0, ShapeSet);
            win.shapeHash = 0;
        }
        // A window that drops its outline is shaped from its pixels again.
        if (!w.outline() && !impl_->compositor) present(w, true);
        XFlush(dpy);
        return;
    }
    const double width = w.frame().width(), height = w.frame().height();
    auto edge = [](double v, double limit) { return std::isfinite(v) ? long(std::lround(std::clamp(v, 0.0, limit))) : 0L; };
    std::vector<XRectangle> rects;
    rects.reserve(w.outline()->size());
    std::size_t hash = 1469598103934665603ull;
    for (const Rect& r : *w.outline()) {
        const long x0 = edge(r.minX(), width), x1 = edge(r.maxX(), width);
        const long y0 = edge(height - r.maxY(), height), y1 = edge(height - r.minY(), height);
        if (x1 <= x0 || y1 <= y0) continue;
        rects.push_back(XRectangle{short(x0), short(y0), static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
        hash = (hash ^ std::size_t(((x0 * 31 + x1) * 131 + y0) * 131 + y1)) * 1099511628211ull;
    }
    hash = (hash ^ rects.size()) * 1099511628211ull | 1;
    if (hash == win.shapeHash) return;
    win.shapeHash = hash;
    XShapeCombineRectangles(dpy, win.xid, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    XFlush(dpy);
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
    const Atom check = impl_->atoms.netSupportingWmCheck;
    // The root names a check window that names itself: a stale id left by a manager that quit
    // does not (the read fails quietly).
    auto named = netWindowProperty(dpy, impl_->root, check);
    return named && *named && netWindowProperty(dpy, *named, check) == named;
}

bool X11WindowServer::hasNetState(unsigned long xid, unsigned long wanted) const {
    Display* dpy = impl_->dpy;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, xid, impl_->atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

void X11WindowServer::setNetState(std::int64_t number, unsigned long atom, bool on) {
    auto it = impl_->wins.find(number);
    if (it == impl_->wins.end()) return;
    Display* dpy = impl_->dpy;
    const Atom netState = impl_->atoms.netWmState;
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
    setNetState(w.windowNumber(), impl_->atoms.netWmStateFullscreen, fullScreen);
    checkFullScreen(w);
}

// Full screen has arrived when the manager says so and the window fills its monitor; it has
// ended when the state is gone.
void X11WindowServer::checkFullScreen(Window& w) {
    if (!w.isChangingFullScreen() && !w.isFullScreen()) return;
    auto it = impl_->wins.find(w.windowNumber());
    if (it == impl_->wins.end() || !it->second.mapped) return;
    const bool state = hasNetState(it->second.xid, impl_->atoms.netWmStateFullscreen);
    bool fills = false;
    if (state) {
        XWindowAttributes a;
        int rx = 0, ry = 0;
        ::Window child = 0;
        if (XGetWindowAttributes(impl_->dpy, it->second.xid, &a) &&
            XTranslateCoordinates(impl_->dpy, it->second.xid, impl_->root, 0, 0, &rx, &ry, &child)) {
            const Rect frame = impl_->space.toGlobal(rx, ry, a.width, a.height);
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
    setNetState(w.windowNumber(), impl_->atoms.netWmStateAbove, w.keepsOnTop());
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
    m.message_type = impl_->atoms.netWmMoveResize;
    m.format = 32;
    const Point root = impl_->space.toRoot(at);
    m.data.l[0] = std::lround(root.x);
    m.data.l[1] = std::lround(root.y);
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
    // The input shape the window asks for (none at all just above the picture), and no focus
    // from the manager.
    backendInputShape(w);
    if (!windowManagerRuns() || win.trayIcon) return;
    XSetWindowAttributes a{};
    a.override_redirect = False;
    XChangeWindowAttributes(dpy, win.xid, CWOverrideRedirect, &a);
    win.overrideRedirect = false;
    win.managed = true;
    Atom type = impl_->atoms.netWmWindowTypeNormal;
    XChangeProperty(dpy, win.xid, impl_->atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    std::vector<Atom> states = {impl_->atoms.netWmStateBelow, impl_->atoms.netWmStateSticky,
                                impl_->atoms.netWmStateSkipTaskbar, impl_->atoms.netWmStateSkipPager};
    win.maximizedOverMonitor = fillsAMonitor(w);
    if (win.maximizedOverMonitor)
        for (Atom m : {impl_->atoms.netWmStateMaximizedVert, impl_->atoms.netWmStateMaximizedHorz}) states.push_back(m);
    XChangeProperty(dpy, win.xid, impl_->atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), int(states.size()));
    unsigned long everyDesktop = 0xFFFFFFFFul;
    XChangeProperty(dpy, win.xid, impl_->atoms.netWmDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&everyDesktop), 1);
    unsigned long motif[5] = {2, 0, 0, 0, 0};  // decorations only, none of them
    const Atom motifAtom = impl_->atoms.motifWmHints;
    XChangeProperty(dpy, win.xid, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = False;
    hints.initial_state = NormalState;
    XSetWMHints(dpy, win.xid, &hints);
    XSizeHints size{};
    int x, y;
    unsigned width, height;
    impl_->space.toX(w.frame(), x, y, width, height);
    size.flags = USPosition | PPosition | USSize;
    size.x = x, size.y = y, size.width = int(width), size.height = int(height);
    XSetWMNormalHints(dpy, win.xid, &size);
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(dpy, win.xid, impl_->atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XFlush(dpy);
}

}  // namespace platform
