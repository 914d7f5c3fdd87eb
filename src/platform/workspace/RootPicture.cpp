/*
 * Composes pictures, one per part of the screen, into a single canvas and either saves it as a PNG
 * or installs it as the X root window's background, and reads such a background back. Both outputs
 * go through drawRootPicture, which decodes the parts in parallel. An installed picture is a
 * server pixmap whose id is published in two root properties, with a text record in a third named
 * by the caller. Those properties are the state shared with other programs: the reader fetches
 * them once, the follower again whenever the server reports a change.
 */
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

// Lets the early returns below close the connection without code of their own.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A null name makes Xlib use $DISPLAY. The result is null when no connection can be made, so
// callers test it before use.
DisplayPtr open(const std::string& display) { return DisplayPtr(XOpenDisplay(display.empty() ? nullptr : display.c_str())); }

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Xlib's error handler is the process's: ours only while a pixmap another program named may
// already be gone.
struct QuietErrors {
    // XSetErrorHandler returns the handler it replaces, which is kept here to be put back.
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    Display* d;
    explicit QuietErrors(Display* d) : d(d) {}
    ~QuietErrors() {
        // Errors arrive asynchronously. The round trip brings in those of requests already sent
        // while they are still ignored; without it they could reach the restored handler, and
        // Xlib's default one ends the process.
        XSync(d, False);
        XSetErrorHandler(previous);
    }
};

// Gives 0 when the property is absent or is not a 32-bit PIXMAP value. Xlib hands out format 32
// data as an array of longs, 8 bytes each on 64-bit Linux, hence the read through unsigned long.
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

// The length is counted in 4-byte units, so 1 << 18 is 1,048,576 bytes. A longer value leaves
// `after` above 0 and gives none instead of a truncated record.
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

// Where a picture lands in its part: scale and top-left corner, in the canvas's pixels.
struct Placement {
    double sx = 1, sy = 1, x = 0, y = 0;
};

Placement placement(const RootPicturePart& part, const Image& image) {
    // Callers check that the image is not empty before this divides by its size. A 4000x3000
    // picture in a 1920x1080 part has ratios 0.48 and 0.36: fill takes 0.48 and starts 180 pixels
    // above the part, fit takes 0.36 and starts 240 pixels in from the left.
    const double iw = image.width(), ih = image.height();
    double sx = part.width / iw, sy = part.height / ih;
    switch (part.fit) {
    case RootFit::fill: sx = sy = std::max(sx, sy); break;
    case RootFit::fit: sx = sy = std::min(sx, sy); break;
    case RootFit::stretch: break;
    case RootFit::centre: sx = sy = 1; break;
    }
    return {sx, sy, part.x + (part.width - iw * sx) / 2, part.y + (part.height - ih * sy) / 2};
}

// A picture at its own size on whole pixels needs no resampling.
bool oneToOne(const Placement& p) {
    // A centred picture can land on half a pixel: 1001 wide in a part 1920 wide starts at 459.5
    // and has to go through Cairo. The 1e9 bound keeps the later conversion to long in range.
    return p.sx == 1 && p.sy == 1 && p.x == std::floor(p.x) && p.y == std::floor(p.y) && std::abs(p.x) < 1e9 &&
           std::abs(p.y) < 1e9;
}

void drawPart(cairo_t* cr, const RootPicturePart& part, const Image* image, bool colour = true) {
    cairo_save(cr);
    // The clip keeps a picture that is larger than its part, as fill and centre allow, out of the
    // neighbouring parts.
    cairo_rectangle(cr, part.x, part.y, part.width, part.height);
    cairo_clip(cr);
    if (colour) {
        cairo_set_source_rgb(cr, part.red, part.green, part.blue);
        cairo_paint(cr);
    }
    if (image && image->width() > 0 && image->height() > 0) {
        const Placement at = placement(part, *image);
        // Cairo fixes a source to the transformation in force when it is set, so the translate and
        // scale must come before cairo_set_source_surface.
        cairo_translate(cr, at.x, at.y);
        cairo_scale(cr, at.sx, at.sy);
        cairo_set_source_surface(cr, image->cairoSurface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // The filter samples beyond the picture's border when scaling. Padding repeats the edge
        // pixels there; otherwise the border would blend with transparency and show the colour
        // beneath.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, image->width(), image->height());
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// Cairo's OVER of a premultiplied pixel onto an opaque one, to the same rounding (pixman's).
inline std::uint32_t over(const std::uint8_t* s, std::uint32_t d) {
    const unsigned a = s[3];
    if (a == 255) return 0xff000000u | (std::uint32_t(s[0]) << 16) | (std::uint32_t(s[1]) << 8) | s[2];
    auto channel = [a](unsigned src, unsigned dst) {
        // Division by 255 with rounding, done in shifts. With a = 128 and dst = 200: 200 * 127 +
        // 128 = 25528, plus 99 is 25627, shifted gives 100, and 25400 / 255 is 99.6.
        unsigned t = dst * (255 - a) + 0x80;
        t = (t + (t >> 8)) >> 8;
        return std::min(255u, src + t);
    };
    return 0xff000000u | (channel(s[0], (d >> 16) & 0xff) << 16) | (channel(s[1], (d >> 8) & 0xff) << 8) |
           channel(s[2], d & 0xff);
}

// The picture copied into an RGB24 canvas at whole-pixel (x, y), within the part and the canvas.
void copyOneToOne(std::uint8_t* data, int stride, int width, int height, const RootPicturePart& part,
                  const Image& image, long x, long y) {
    // x and y may be negative. A picture 2560 wide centred in a part 1920 wide at 0 has x = -320,
    // so copying starts at canvas column 0 and picture column 320. Where nothing intersects, the
    // loops do not run.
    const long left = std::max({0L, long(part.x), x}), top = std::max({0L, long(part.y), y});
    const long right = std::min({long(width), long(part.x) + part.width, x + image.width()});
    const long bottom = std::min({long(height), long(part.y) + part.height, y + image.height()});
    for (long row = top; row < bottom; ++row) {
        auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(row) * std::size_t(stride));
        const std::uint8_t* in = image.pixels() + std::size_t(row - y) * image.stride();
        for (long col = left; col < right; ++col) out[col] = over(in + std::size_t(col - x) * 4, out[col]);
    }
}

// Tells whether two parts share a pixel, in which case threads could write to the same place and
// the list order would matter. Parts that merely touch, such as one at 0 with width 1920 and one
// at 1920, do not overlap.
bool overlapping(const std::vector<RootPicturePart>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            const auto& a = parts[i];
            const auto& b = parts[j];
            if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) continue;
            // Widened to 64 bits because position plus size could overflow an int.
            if (std::int64_t(a.x) < std::int64_t(b.x) + b.width && std::int64_t(b.x) < std::int64_t(a.x) + a.width &&
                std::int64_t(a.y) < std::int64_t(b.y) + b.height && std::int64_t(b.y) < std::int64_t(a.y) + a.height)
                return true;
        }
    return false;
}

ImageRef loadPart(const RootPicturePart& part) {
    if (part.file.empty()) return nullptr;
    // Never more than a few times the monitor's pixels: a larger picture is read reduced.
    ImageDecodeOptions options;
    // A 1920x1080 part allows 3840 on the longer side.
    options.maxPixelSize = 2 * std::max(part.width, part.height);
    return loadImage(part.file.string(), options).image;
}

}  // namespace

bool drawRootPicture(cairo_t* cr, const std::vector<RootPicturePart>& parts) {
    // False means that a required part's file could not be loaded; the rest is drawn all the same.
    // A missing picture leaves its part in the plain colour. When the direct path does not apply,
    // parts are drawn in list order, so later ones cover earlier ones.
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_matrix_t matrix;
    // The direct copy writes by canvas coordinates and ignores Cairo's transformation, so it is
    // allowed only while that is the identity.
    cairo_get_matrix(cr, &matrix);
    // Side by side, parts that do not overlap are decoded and, where a picture shows at its own
    // size, copied straight into an RGB24 canvas by the thread that decoded it: no second copy
    // of its pixels for Cairo and no resampling.
    const bool direct = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                        cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24 && matrix.xx == 1 &&
                        matrix.yy == 1 && matrix.xy == 0 && matrix.yx == 0 && matrix.x0 == 0 && matrix.y0 == 0 &&
                        !overlapping(parts);
    // The colours are painted while the pictures decode; a picture is copied over them after.
    std::promise<void> painting;
    // Shared, because each task keeps its own copy and several may wait on it.
    std::shared_future<void> painted = painting.get_future().share();
    // A null pointer is also how the tasks know that they must not copy.
    std::uint8_t* data = direct ? cairo_image_surface_get_data(target) : nullptr;
    const int stride = direct ? cairo_image_surface_get_stride(target) : 0;
    const int width = direct ? cairo_image_surface_get_width(target) : 0;
    const int height = direct ? cairo_image_surface_get_height(target) : 0;
    struct Loaded {
        ImageRef image;
        bool copied = false;
    };
    // Tasks refer to their part by reference and are collected below before returning, so `parts`
    // must stay unchanged until then. A part with no file or no area starts no thread: its
    // deferred task runs inside get().
    std::vector<std::future<Loaded>> images;
    for (const auto& part : parts)
        images.push_back(std::async(part.file.empty() || part.width <= 0 || part.height <= 0 ? std::launch::deferred
                                                                                            : std::launch::async,
                                    [&part, data, stride, width, height, painted]() -> Loaded {
                                        Loaded out{loadPart(part)};
                                        if (!out.image || out.image->width() <= 0 || out.image->height() <= 0)
                                            return out;
                                        const Placement at = placement(part, *out.image);
                                        if (data && oneToOne(at)) {
                                            // Without this wait the colour fill on the calling
                                            // thread could race with the copy or paint over it.
                                            painted.wait();
                                            copyOneToOne(data, stride, width, height, part, *out.image, long(at.x),
                                                         long(at.y));
                                            out.copied = true;
                                        } else {
                                            // Cairo's own pixels made here too, side by side.
                                            out.image->cairoSurface();
                                        }
                                        return out;
                                    }));
    if (direct) {
        for (const auto& part : parts)
            if (part.width > 0 && part.height > 0) drawPart(cr, part, nullptr);
        cairo_surface_flush(target);
    }
    // Must follow the flush, when Cairo has finished writing the colours, and precede the get()
    // loop: a task waiting for the colours would otherwise never finish, and get() would block for
    // good.
    painting.set_value();
    std::vector<Loaded> loaded;
    for (auto& image : images) loaded.push_back(image.get());
    // The tasks wrote pixels behind Cairo's back, so it has to be told before it draws on the
    // surface again.
    if (direct) cairo_surface_mark_dirty(target);
    bool all = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        if (part.width <= 0 || part.height <= 0) continue;
        if (!loaded[i].image && !part.file.empty() && part.required) all = false;
        // In direct mode the colour is already down, so only pictures that need scaling or sit
        // between pixels are left. Otherwise drawPart paints colour and picture together.
        if (direct && (loaded[i].copied || !loaded[i].image)) continue;
        drawPart(cr, part, loaded[i].image.get(), !direct);
    }
    return all;
}

bool writeComposedPicture(const std::vector<RootPicturePart>& parts, int width, int height,
                          const std::filesystem::path& png) {
    // Refused before anything is allocated or written.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(canvas);
    // Black is what remains wherever no part covers the canvas.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    bool ok = drawRootPicture(cr, parts) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Written beside the target and then renamed over it, so a reader of `png` finds the old
    // picture or the complete new one, and a failure leaves the old one in place.
    const std::filesystem::path partial = png.string() + ".partial";
    ok = ok && cairo_surface_write_to_png(canvas, partial.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(canvas);
    std::error_code error;
    if (ok) {
        std::filesystem::rename(partial, png, error);
        ok = !error;
    }
    // Runs after any failure, even if the partial file was never created; the outcome of the
    // removal is ignored.
    if (!ok) std::filesystem::remove(partial, error);
    return ok;
}

// None means the display could not be opened. A root without the properties still gives a state,
// with pixmap 0 and no record.
std::optional<RootPictureState> readRootPicture(const std::string& recordProperty, const std::string& display) {
    const auto d = open(display);
    if (!d) return std::nullopt;
    const Window root = DefaultRootWindow(d.get());
    RootPictureState state;
    state.pixmap = pixmapProperty(d.get(), root, "_XROOTPMAP_ID");
    // The test for a nonzero pixmap comes first, as two absent properties would otherwise compare
    // equal and count as agreement.
    state.esetrootAgrees = state.pixmap && pixmapProperty(d.get(), root, "ESETROOT_PMAP_ID") == state.pixmap;
    state.record = textProperty(d.get(), root, recordProperty);
    return state;
}

// Members are destroyed in reverse order, so the run loop source is released before the display
// whose socket it watches is closed.
struct RootPictureFollower::Connection {
    DisplayPtr display;
    Window root = 0;
    Atom pixmap = 0, esetroot = 0, record = 0;
    std::string recordName;
    std::shared_ptr<RunLoopSource> source;
};

std::unique_ptr<RootPictureFollower> RootPictureFollower::open(const std::string& recordProperty,
                                                               const std::string& display, std::function<void()> changed) {
    // Qualified because the member function of the same name hides the helper above.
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
    // Sets the baseline that drain compares with; it does not call the handler.
    follower->read();
    XFlush(follower->connection_->display.get());
    RootPictureFollower* self = follower.get();
    // The callback holds a bare pointer to the follower, so the destructor has to invalidate the
    // source. It runs on the main run loop.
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
    // Xlib may move several events from the socket into its own queue at once, and those no longer
    // wake the run loop. The queue is therefore emptied here, and events found together cost one
    // read.
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.window == connection_->root &&
            (ev.xproperty.atom == connection_->pixmap || ev.xproperty.atom == connection_->esetroot ||
             ev.xproperty.atom == connection_->record))
            touched = true;
    }
    if (!touched) return;
    // The server also reports a property rewritten with the same value, so the handler runs only
    // if the state differs from the one before.
    const RootPictureState before = state_;
    read();
    if ((state_.pixmap != before.pixmap || state_.esetrootAgrees != before.esetrootAgrees ||
         state_.record != before.record) && changed_)
        changed_();
}

std::optional<std::uint32_t> setRootPicture(const std::vector<RootPicturePart>& parts, const std::string& recordProperty,
                                            const std::function<std::string(std::uint32_t)>& record,
                                            const std::string& display) {
    // The order below matters: draw, create the pixmap, release the previous one, publish the new
    // id and record, show it, then retain it. None is returned if the display does not open or
    // drawing fails, and the root is then untouched.
    auto d = open(display);
    if (!d) return std::nullopt;
    Display* dpy = d.get();
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
    Visual* visual = DefaultVisual(dpy, screen);
    const std::uint32_t probe = 1;
    // The first byte of the integer 1 is 1 only on a little-endian machine. Cairo stores RGB24 as
    // native 32-bit words, so the server's byte order has to match this machine's for a raw
    // transfer.
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    // Cairo's RGB24 is the server's own layout here.
    const bool serverLayout = DefaultDepth(dpy, screen) == 24 && visual->red_mask == 0xff0000 &&
                              visual->green_mask == 0xff00 && visual->blue_mask == 0xff &&
                              ImageByteOrder(dpy) == (littleEndian ? LSBFirst : MSBFirst);
    // Drawn in memory, then sent whole: far cheaper than drawing through the server. (Shared
    // memory, MIT-SHM, was measured slower on Xvfb: the server's page faults on the segment and
    // the detach cost more than the copy through the socket.)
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
    if (serverLayout) {
        // The XImage borrows the canvas's bytes, so the canvas must live until XPutImage has run.
        // The data pointer is cleared afterwards because XDestroyImage would free it.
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
        // For any other depth, mask layout or byte order, Cairo converts the pixels to the
        // visual's format.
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
        // The property may name a pixmap whose owner has gone, and XKillClient would then raise an
        // error.
        QuietErrors quiet(dpy);
        // The previous setter's pixmap, when both names agree on it: its retained client goes.
        const std::uint32_t previous = pixmapProperty(dpy, root, "_XROOTPMAP_ID");
        if (previous && previous == pixmapProperty(dpy, root, "ESETROOT_PMAP_ID") && previous != pixmap)
            XKillClient(dpy, previous);
    }
    // Xlib reads format 32 data as longs, so the id is passed from an unsigned long; a 32-bit
    // variable would be read past its end on 64-bit Linux.
    const unsigned long id = pixmap;
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(dpy, root, XInternAtom(dpy, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
    // The callback gets the new id, so the record can name the pixmap it belongs to. Without a
    // callback an empty text is written, which keeps the previous picture's record from standing
    // beside this one.
    const std::string text = record ? record(std::uint32_t(pixmap)) : std::string();
    XChangeProperty(dpy, root, XInternAtom(dpy, recordProperty.c_str(), False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    // Setting the background does not repaint what is on screen; XClearWindow does.
    XSetWindowBackgroundPixmap(dpy, root, pixmap);
    XClearWindow(dpy, root);
    // The pixmap outlives this connection; the next setter kills it with XKillClient.
    XSetCloseDownMode(dpy, RetainPermanent);
    // Waits until the server has handled the requests, so the properties and background are in
    // place when the id is returned.
    XSync(dpy, False);
    d.reset();
    return std::uint32_t(pixmap);
}

// Copies a rectangle of the published pixmap as RGBA. Null when there is no display or pixmap, the
// size is not positive, or the rectangle is not wholly inside the pixmap.
ImageRef rootPictureImage(int x, int y, int width, int height, const std::string& display) {
    const auto d = open(display);
    if (!d || width <= 0 || height <= 0) return nullptr;
    Display* dpy = d.get();
    const std::uint32_t pixmap = pixmapProperty(dpy, DefaultRootWindow(dpy), "_XROOTPMAP_ID");
    XImage* image = nullptr;
    {
        // The inner scope ends the quiet period before the conversion, and an early return from it
        // also restores the handler before the display closes.
        QuietErrors quiet(dpy);
        Window root = 0;
        int px = 0, py = 0;
        unsigned pw = 0, ph = 0, border = 0, depth = 0;
        if (!pixmap || !XGetGeometry(dpy, pixmap, &root, &px, &py, &pw, &ph, &border, &depth)) return nullptr;
        // XGetImage fails with an error for a rectangle that leaves the pixmap, so the bounds are
        // checked first, in 64 bits because x + width could overflow.
        if (x < 0 || y < 0 || std::int64_t(x) + width > std::int64_t(pw) || std::int64_t(y) + height > std::int64_t(ph))
            return nullptr;
        image = XGetImage(dpy, pixmap, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    }
    if (!image) return nullptr;
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // Scales a channel of any width to 0-255. For mask 0xf800 the shift is 11 and max is 31,
        // so 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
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
            // XGetPixel deals with the image's byte order and pixel size, so the masks apply to a
            // plain number. Alpha is set to 255, as the masks describe colour only.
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
