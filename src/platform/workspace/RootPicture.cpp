#include "platform/workspace/RootPicture.h"

#include <cairo-xlib.h>
#include <cairo.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/epoll.h>

#include <algorithm>
#include <future>
#include <cmath>
#include <memory>

#include "platform/runtime/RunLoop.h"

namespace platform {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open(const std::string& display) { return DisplayPtr(XOpenDisplay(display.empty() ? nullptr : display.c_str())); }

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Xlib's error handler is the process's: ours only while a pixmap another program named may
// already be gone.
struct QuietErrors {
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    Display* d;
    explicit QuietErrors(Display* d) : d(d) {}
    ~QuietErrors() {
        XSync(d, False);
        XSetErrorHandler(previous);
    }
};

std::uint32_t pixmapProperty(Display* d, Window root, const char* name) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint32_t out = 0;
    if (XGetWindowProperty(d, root, XInternAtom(d, name, False), 0, 1, False, XA_PIXMAP, &actual, &format, &count,
                           &after, &data) == Success &&
        data && actual == XA_PIXMAP && format == 32 && count == 1)
        out = std::uint32_t(*reinterpret_cast<const unsigned long*>(data));
    if (data) XFree(data);
    return out;
}

std::optional<std::string> textProperty(Display* d, Window root, const std::string& name) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    // At most 1 MB: a record is a few hundred bytes a screen.
    if (XGetWindowProperty(d, root, XInternAtom(d, name.c_str(), False), 0, 1 << 18, False, AnyPropertyType, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 8 && after == 0)
        out = std::string(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return out;
}

void drawPart(cairo_t* cr, const RootPicturePart& part, const Image* image) {
    cairo_save(cr);
    cairo_rectangle(cr, part.x, part.y, part.width, part.height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, part.red, part.green, part.blue);
    cairo_paint(cr);
    if (image && image->width() > 0 && image->height() > 0) {
        const double iw = image->width(), ih = image->height();
        double sx = part.width / iw, sy = part.height / ih;
        switch (part.fit) {
        case RootFit::fill: sx = sy = std::max(sx, sy); break;
        case RootFit::fit: sx = sy = std::min(sx, sy); break;
        case RootFit::stretch: break;
        case RootFit::centre: sx = sy = 1; break;
        }
        cairo_translate(cr, part.x + (part.width - iw * sx) / 2, part.y + (part.height - ih * sy) / 2);
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, image->cairoSurface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, iw, ih);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

}  // namespace

bool drawRootPicture(cairo_t* cr, const std::vector<RootPicturePart>& parts) {
    // The pictures decode side by side: decoding is most of the cost.
    std::vector<std::future<ImageRef>> images;
    for (const auto& part : parts)
        images.push_back(std::async(part.file.empty() || part.width <= 0 || part.height <= 0 ? std::launch::deferred
                                                                                            : std::launch::async,
                                    [&part]() -> ImageRef {
                                        if (part.file.empty()) return nullptr;
                                        // Never more than a few times the monitor's pixels: a
                                        // larger picture is read reduced.
                                        ImageDecodeOptions options;
                                        options.maxPixelSize = 2 * std::max(part.width, part.height);
                                        ImageRef image = loadImage(part.file.string(), options).image;
                                        // Cairo's own pixels made here too, side by side.
                                        if (image) image->cairoSurface();
                                        return image;
                                    }));
    bool all = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        const ImageRef image = images[i].get();
        if (part.width <= 0 || part.height <= 0) continue;
        if (!image && !part.file.empty() && part.required) all = false;
        drawPart(cr, part, image.get());
    }
    return all;
}

bool writeComposedPicture(const std::vector<RootPicturePart>& parts, int width, int height,
                          const std::filesystem::path& png) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    bool ok = drawRootPicture(cr, parts) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    const std::filesystem::path partial = png.string() + ".partial";
    ok = ok && cairo_surface_write_to_png(canvas, partial.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(canvas);
    std::error_code error;
    if (ok) {
        std::filesystem::rename(partial, png, error);
        ok = !error;
    }
    if (!ok) std::filesystem::remove(partial, error);
    return ok;
}

std::optional<RootPictureState> readRootPicture(const std::string& recordProperty, const std::string& display) {
    const auto d = open(display);
    if (!d) return std::nullopt;
    const Window root = DefaultRootWindow(d.get());
    RootPictureState state;
    state.pixmap = pixmapProperty(d.get(), root, "_XROOTPMAP_ID");
    state.esetrootAgrees = state.pixmap && pixmapProperty(d.get(), root, "ESETROOT_PMAP_ID") == state.pixmap;
    state.record = textProperty(d.get(), root, recordProperty);
    return state;
}

struct RootPictureFollower::Connection {
    DisplayPtr display;
    Window root = 0;
    Atom pixmap = 0, esetroot = 0, record = 0;
    std::string recordName;
    std::shared_ptr<RunLoopSource> source;
};

std::unique_ptr<RootPictureFollower> RootPictureFollower::open(const std::string& recordProperty,
                                                               const std::string& display, std::function<void()> changed) {
    auto d = platform::open(display);
    if (!d) return nullptr;
    std::unique_ptr<RootPictureFollower> follower(new RootPictureFollower());
    auto c = std::make_unique<Connection>();
    c->root = DefaultRootWindow(d.get());
    c->pixmap = XInternAtom(d.get(), "_XROOTPMAP_ID", False);
    c->esetroot = XInternAtom(d.get(), "ESETROOT_PMAP_ID", False);
    c->record = XInternAtom(d.get(), recordProperty.c_str(), False);
    c->recordName = recordProperty;
    // Listening first, so a change made while the properties are read is not missed.
    XSelectInput(d.get(), c->root, PropertyChangeMask);
    c->display = std::move(d);
    follower->connection_ = std::move(c);
    follower->read();
    XFlush(follower->connection_->display.get());
    RootPictureFollower* self = follower.get();
    follower->connection_->source = RunLoop::main().addSource(ConnectionNumber(follower->connection_->display.get()),
                                                              EPOLLIN, [self](std::uint32_t) { self->drain(); });
    follower->changed_ = std::move(changed);
    return follower;
}

RootPictureFollower::~RootPictureFollower() {
    if (connection_ && connection_->source) connection_->source->invalidate();
}

void RootPictureFollower::read() {
    Display* d = connection_->display.get();
    const Window root = connection_->root;
    state_.pixmap = pixmapProperty(d, root, "_XROOTPMAP_ID");
    state_.esetrootAgrees = state_.pixmap && pixmapProperty(d, root, "ESETROOT_PMAP_ID") == state_.pixmap;
    state_.record = textProperty(d, root, connection_->recordName);
}

void RootPictureFollower::drain() {
    Display* d = connection_->display.get();
    bool touched = false;
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.window == connection_->root &&
            (ev.xproperty.atom == connection_->pixmap || ev.xproperty.atom == connection_->esetroot ||
             ev.xproperty.atom == connection_->record))
            touched = true;
    }
    if (!touched) return;
    const RootPictureState before = state_;
    read();
    if ((state_.pixmap != before.pixmap || state_.esetrootAgrees != before.esetrootAgrees ||
         state_.record != before.record) && changed_)
        changed_();
}

std::optional<std::uint32_t> setRootPicture(const std::vector<RootPicturePart>& parts, const std::string& recordProperty,
                                            const std::function<std::string(std::uint32_t)>& record,
                                            const std::string& display) {
    auto d = open(display);
    if (!d) return std::nullopt;
    Display* dpy = d.get();
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
    // Drawn in memory, then sent whole: far cheaper than drawing through the server.
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const bool drawn = drawRootPicture(cr, parts) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(canvas);
    if (!drawn) {
        cairo_surface_destroy(canvas);
        return std::nullopt;
    }
    const Pixmap pixmap = XCreatePixmap(dpy, root, unsigned(width), unsigned(height), unsigned(DefaultDepth(dpy, screen)));
    Visual* visual = DefaultVisual(dpy, screen);
    const std::uint32_t probe = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    if (DefaultDepth(dpy, screen) == 24 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
        visual->blue_mask == 0xff && ImageByteOrder(dpy) == (littleEndian ? LSBFirst : MSBFirst)) {
        // Cairo's RGB24 is the server's own layout here.
        XImage* image = XCreateImage(dpy, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(canvas)),
                                     unsigned(width), unsigned(height), 32, cairo_image_surface_get_stride(canvas));
        if (image) {
            const GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
            XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
            XFreeGC(dpy, gc);
            image->data = nullptr;  // cairo's
            XDestroyImage(image);
        }
    } else {
        cairo_surface_t* surface = cairo_xlib_surface_create(dpy, pixmap, visual, width, height);
        cairo_t* copy = cairo_create(surface);
        cairo_set_source_surface(copy, canvas, 0, 0);
        cairo_paint(copy);
        cairo_destroy(copy);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    cairo_surface_destroy(canvas);
    {
        QuietErrors quiet(dpy);
        // The previous setter's pixmap, when both names agree on it: its retained client goes.
        const std::uint32_t previous = pixmapProperty(dpy, root, "_XROOTPMAP_ID");
        if (previous && previous == pixmapProperty(dpy, root, "ESETROOT_PMAP_ID") && previous != pixmap)
            XKillClient(dpy, previous);
    }
    const unsigned long id = pixmap;
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(dpy, root, XInternAtom(dpy, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
    const std::string text = record ? record(std::uint32_t(pixmap)) : std::string();
    XChangeProperty(dpy, root, XInternAtom(dpy, recordProperty.c_str(), False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    XSetWindowBackgroundPixmap(dpy, root, pixmap);
    XClearWindow(dpy, root);
    // The pixmap outlives this connection; the next setter kills it with XKillClient.
    XSetCloseDownMode(dpy, RetainPermanent);
    XSync(dpy, False);
    d.reset();
    return std::uint32_t(pixmap);
}

ImageRef rootPictureImage(int x, int y, int width, int height, const std::string& display) {
    const auto d = open(display);
    if (!d || width <= 0 || height <= 0) return nullptr;
    Display* dpy = d.get();
    const std::uint32_t pixmap = pixmapProperty(dpy, DefaultRootWindow(dpy), "_XROOTPMAP_ID");
    XImage* image = nullptr;
    {
        QuietErrors quiet(dpy);
        Window root = 0;
        int px = 0, py = 0;
        unsigned pw = 0, ph = 0, border = 0, depth = 0;
        if (!pixmap || !XGetGeometry(dpy, pixmap, &root, &px, &py, &pw, &ph, &border, &depth)) return nullptr;
        if (x < 0 || y < 0 || std::int64_t(x) + width > std::int64_t(pw) || std::int64_t(y) + height > std::int64_t(ph))
            return nullptr;
        image = XGetImage(dpy, pixmap, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    }
    if (!image) return nullptr;
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
    };
    // An image of a pixmap carries no visual: the root's masks hold.
    const Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    if (!image->red_mask && !image->green_mask && !image->blue_mask) {
        image->red_mask = visual->red_mask;
        image->green_mask = visual->green_mask;
        image->blue_mask = visual->blue_mask;
    }
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            auto* out = &pixels[(std::size_t(row) * std::size_t(width) + std::size_t(col)) * 4];
            out[0] = channel(p, image->red_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->blue_mask);
            out[3] = 255;
        }
    XDestroyImage(image);
    return Image::make(width, height, std::move(pixels));
}

}  // namespace platform
