/*
 * Holds a window's state, forwards changes to the window server and draws the content on request.
 * Setters such as `setAlphaValue` store the new value before calling the server, because the
 * server is handed just the window and has to read the value back. Frame changes, animated or not,
 * pass through `applyFrame`. Drawing runs from `setNeedsDisplay` through the server's scheduling
 * to `displayIfNeeded`, which ends by presenting; `contentImage` and `contentPixels` then expose
 * the result. A closed window can no longer be ordered in or drawn.
 */
#include "platform/windows/Window.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowNotifications.h"
#include "platform/windows/WindowServer.h"

namespace platform {

std::shared_ptr<ui::HostWindow> makeHostBridge(const std::shared_ptr<Window>& window);  // WindowInput.cpp

Window::Window(WindowServer* server, std::int64_t number, const Rect& frame, WindowOptions options)
    : server_(server), number_(number), options_(std::move(options)), frame_(frame) {
    // Compares the whole mask with 0: a mask of just `nonactivatingPanel` is not borderless here
    // and keeps the opaque white default.
    if (options_.styleMask == StyleMask::borderless) {
        opaque_ = false;
        background_ = Color::clear();
    }
}

Window::~Window() {
    *alive_ = false;
    if (animation_) animation_->invalidate();
    // `close()` has already told the server about a closed window, so it is not told again here.
    if (!closed_ && server_) server_->windowClosed(*this);
}

void Window::setTitle(std::string title) {
    if (title == options_.title) return;
    options_.title = std::move(title);
    if (server_ && !closed_) server_->backendTitle(*this);
}

namespace {
// Grown to the minimum from the top-left corner (global points grow upwards).
Rect clampedToMinSize(const Rect& frame, Size min) {
    // For example, a 300x200 frame at (100, 100) with a minimum of 400x250 becomes 400x250 at
    // (100, 50): the top edge stays at y 300.
    if (frame.width() >= min.width && frame.height() >= min.height) return frame;
    const double width = std::max(frame.width(), min.width), height = std::max(frame.height(), min.height);
    return Rect{frame.minX(), frame.maxY() - height, width, height};
}
}  // namespace

void Window::setMinSize(Size size) {
    // Negative or not a number reads as no minimum.
    const auto sane = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    const Size next{sane(size.width), sane(size.height)};
    if (next == minSize_) return;
    minSize_ = next;
    if (server_ && !closed_) server_->backendMinSize(*this);
    // `setFrame` clamps against `minSize_`, so passing the current frame is enough to grow it,
    // provided the new minimum is already stored. It also cancels a running animation.
    if (frame_.width() < minSize_.width || frame_.height() < minSize_.height) setFrame(frame_);
}

void Window::setFrame(const Rect& requested, bool display, bool animate) {
    // Clamped before the comparison below, so a request that is too small for a window already at
    // its minimum counts as unchanged.
    const Rect frame = clampedToMinSize(requested, minSize_);
    if (animation_) {
        animation_->invalidate();
        animation_.reset();
    }
    // An unchanged frame is applied at once even when animation was asked for, and still reaches
    // the frame handler and the notification. `display` matters just on this path; animation steps
    // ask for a redraw themselves.
    if (!animate || frame == frame_) {
        applyFrame(frame);
        if (display) setNeedsDisplay();
        return;
    }
    Rect from = frame_;
    double start = RunLoop::main().now();
    // The timer callback holds the window weakly, so a running animation does not keep it alive.
    std::weak_ptr<Window> weak = weak_from_this();
    animation_ = RunLoop::main().addTimer(1.0 / 60, true, [weak, from, frame, start](Timer& timer) {
        auto self = weak.lock();
        if (!self) return timer.invalidate();
        double t = std::clamp((RunLoop::main().now() - start) / animationDuration, 0.0, 1.0);
        // Quadratic ease in-out: after 0.05 s of the 0.2 s, t is 0.25 and e is 0.125; after 0.15
        // s, t is 0.75 and e is 0.875.
        double e = t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
        auto mix = [e](double a, double b) { return a + (b - a) * e; };
        Rect r{mix(from.minX(), frame.minX()), mix(from.minY(), frame.minY()), mix(from.width(), frame.width()),
               mix(from.height(), frame.height())};
        // The last step takes the target itself, so no rounding from the interpolation stays in
        // the final frame.
        if (t >= 1) r = frame;
        self->applyFrame(r);
        self->setNeedsDisplay();
        if (t >= 1) {
            timer.invalidate();
            self->animation_.reset();
        }
    });
}

void Window::applyFrame(const Rect& frame) {
    bool resized = frame.size != frame_.size;
    // Stored before the host, the server and the observers are called, so all of them read the new
    // frame from the window.
    frame_ = frame;
    if (host_ && resized) host_->setSize(frame.size);
    // Marks the content as out of date without scheduling a drawing. After `setFrame` with
    // `display` false, it waits for a later `setNeedsDisplay` or `orderFront`.
    if (resized) needsDisplay_ = true;
    if (server_ && !closed_) {
        server_->backendFrame(*this);
        server_->recomputeOcclusion();
    }
    if (onFrame_) onFrame_();
    NotificationCenter::defaultCenter().post(windowDidChangeFrameNotification, {}, this);
}

void Window::setLevel(int level) {
    if (level == level_) return;
    level_ = level;
    // A hidden window just keeps the number; `orderFront` reports the stacking when it is shown.
    if (visible_ && server_) server_->windowChangedStacking();
}

void Window::setAlphaValue(double alpha) {
    // 1.5 becomes 1 and -0.2 becomes 0. NaN and infinities read as fully opaque, and NaN must be
    // caught before `clamp`, which cannot order it.
    alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    if (alpha == alpha_) return;
    alpha_ = alpha;
    if (server_ && !closed_) {
        server_->backendAlpha(*this);
        server_->recomputeOcclusion();
    }
}

void Window::setIgnoresMouseEvents(bool ignores) {
    if (ignores == ignoresMouse_) return;
    ignoresMouse_ = ignores;
    if (server_ && !closed_) server_->backendInputShape(*this);
}

void Window::setInputInsets(const EdgeInsets& insets) {
    if (insets == inputInsets_) return;
    inputInsets_ = insets;
    if (server_ && !closed_) server_->backendInputShape(*this);
}

void Window::setOutline(std::optional<std::vector<Rect>> outline) {
    if (outline == outline_) return;
    outline_ = std::move(outline);
    if (server_ && !closed_) server_->backendOutline(*this);
}

void Window::setBackgroundColor(Color color) {
    background_ = color;
    setNeedsDisplay();
}

bool Window::canBecomeKey() const {
    // An installed handler decides alone; the style mask is then not consulted.
    if (canBecomeKey_) return canBecomeKey_();
    return (options_.styleMask & StyleMask::titled) != 0;
}

bool Window::canBecomeMain() const {
    if (canBecomeMain_) return canBecomeMain_();
    return !options_.isPanel && (options_.styleMask & StyleMask::titled) != 0;
}

void Window::orderFront() {
    if (closed_ || !server_) return;
    visible_ = true;
    miniaturized_ = false;
    // A higher stamp lies nearer the front within a level, so taking the next counter value puts
    // this window before the ones stamped earlier.
    orderStamp_ = ++server_->orderCounter_;
    server_->windowChangedStacking();
    // Changes may have been marked without being scheduled, for instance by a resize in
    // `applyFrame`.
    if (needsDisplay_) setNeedsDisplay();
}

void Window::orderBack() {
    if (closed_ || !server_) return;
    visible_ = true;
    // Below every stamp handed out so far within the level.
    std::uint64_t lowest = server_->orderCounter_;
    for (auto& w : server_->orderedWindows())
        if (w.get() != this) lowest = std::min(lowest, w->orderStamp_);
    // With other stamps at 3 and 5, this window gets 2. A lowest stamp of 0 stays 0, since
    // subtracting from the unsigned value would wrap to the largest one and bring the window to
    // the front.
    orderStamp_ = lowest > 0 ? lowest - 1 : 0;
    server_->windowChangedStacking();
}

void Window::orderOut() {
    if (!visible_ || !server_) return;
    visible_ = false;
    server_->closeAttached(*this);
    // A hidden window must not keep the key role, so it is given up before the stacking change is
    // reported.
    if (isKeyWindow()) server_->setKeyWindow(nullptr);
    server_->windowChangedStacking();
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    // A window that may not become key, such as a borderless one without a handler, still comes to
    // the front.
    if (server_ && !closed_ && canBecomeKey()) server_->setKeyWindow(this);
}

void Window::miniaturize() {
    if (closed_ || !server_ || miniaturized_ || !visible_) return;
    // `visible_` stays true while miniaturized; `orderFront` clears the flag again.
    miniaturized_ = true;
    server_->closeAttached(*this);
    server_->backendMiniaturize(*this);
}

// If the key window is gone, `lock()` gives null, which cannot equal `this`.
bool Window::isKeyWindow() const { return server_ && server_->key_.lock().get() == this; }

void Window::resignKey() {
    if (isKeyWindow()) server_->setKeyWindow(nullptr);
}

std::optional<Screen> Window::screen() const {
    const Screen* s = screenInList();
    return s ? std::optional<Screen>(*s) : std::nullopt;
}

const Screen* Window::screenInList() const {
    if (!server_) return nullptr;
    const Screen* best = nullptr;
    double bestArea = 0;
    for (const auto& s : server_->screens()) {
        Rect i = s.frame.intersection(frame_);
        double area = i.width() * i.height();
        // Starting from 0 with a strict comparison, a window that merely touches a screen's edge
        // or has no area gets null, and on a tie the earlier screen in the list wins.
        if (area > bestArea) {
            bestArea = area;
            best = &s;
        }
    }
    return best;
}

void Window::setContentHost(std::shared_ptr<ui::ViewHost> host) {
    host_ = std::move(host);
    renderer_ = nullptr;
    if (host_) {
        host_->setSize(frame_.size);
        if (auto s = screen()) host_->setScale(s->backingScaleFactor);
        // The host is shared and may outlive the window, so its callback checks this weak pointer
        // before using `this`; it expires when the window's members are destroyed.
        std::weak_ptr<bool> alive = alive_;
        host_->setOnNeedsDisplay([this, alive] {
            if (!alive.expired()) setNeedsDisplay();
        });
        // `shared_from_this` needs the window to be owned by a `shared_ptr` already, so a host
        // cannot be set during construction.
        host_->setHostWindow(makeHostBridge(shared_from_this()));
    }
    setNeedsDisplay();
}

void Window::setContentRenderer(std::function<void(Canvas&, Size)> renderer) {
    // The old host may live on elsewhere; emptying its callback stops it from asking this window
    // to redraw.
    if (host_) host_->setOnNeedsDisplay({});
    host_.reset();
    renderer_ = std::move(renderer);
    setNeedsDisplay();
}

void Window::setNeedsDisplay() {
    needsDisplay_ = true;
    if (server_ && !closed_) server_->scheduleDisplay(*this);
}

void Window::displayIfNeeded() {
    if (!needsDisplay_ || closed_) return;
    // Cleared before drawing, so that a change reported while drawing can set it again.
    needsDisplay_ = false;
    double scale = 1;
    if (auto s = screen()) scale = s->backingScaleFactor;
    Size size = frame_.size;
    // Written as a negated test so that a NaN size also lands here. Dropping the image together
    // with its stale areas makes `contentImage` return null.
    if (!(size.width >= 1 && size.height >= 1)) {
        image_.reset();
        imageStale_.clear();
        imageStaleWhole_ = false;
        redrawWhole_ = true;  // the host's changes meanwhile are not taken
        return;
    }
    if (host_) {
        if (host_->scale() != scale) host_->setScale(scale);
        // The canvas stays from frame to frame: only what the host reports changed is drawn.
        Rect all{0, 0, size.width, size.height};
        std::vector<Rect>& damage = damageRects_;
        host_->takeDamageRects(damage);
        // Compared in whole pixels: at scale 2, widths of 100.2 and 100.4 points both round up to
        // 201 pixels, so such a resize keeps the canvas and its content.
        if (!canvas_ || canvas_->scale() != scale || canvas_->pixelWidth() != int(std::ceil(size.width * scale)) ||
            canvas_->pixelHeight() != int(std::ceil(size.height * scale))) {
            canvas_ = std::make_unique<Canvas>(size, scale);
            redrawWhole_ = true;
        }
        if (redrawWhole_) damage.assign(1, all);
        redrawWhole_ = false;
        // Emptied for each drawing, so one without damage reports no changed pixels to the back
        // end.
        changedPixels_ = Rect();
        changedPixelRects_.clear();
        Rect pixels(Point(), Size(canvas_->pixelWidth(), canvas_->pixelHeight()));
        // Each changed rectangle apart: things moving far from one another send only themselves.
        for (const Rect& part : damage) {
            if (part.isEmpty()) continue;
            Rect area = part.integral(scale);
            host_->draw(*canvas_, part, background_);
            // Copied into the image when someone asks for it: whoever still holds the last frame
            // keeps it, otherwise only the damage is copied.
            if (!imageStaleWhole_) {
                // Areas pile up while nobody asks for the image. Past `kMaxStaleAreas` the list is
                // swapped for one flag that means a full copy.
                if (imageStale_.size() < kMaxStaleAreas)
                    imageStale_.push_back(area);
                else
                    imageStaleWhole_ = true, imageStale_.clear();
            }
            // Rounded outwards to whole pixels: at scale 2, an area from x 10.5 to 20 covers
            // pixels 21 to 40. The intersection then cuts off what lies outside the canvas.
            double x0 = std::floor(area.minX() * scale), y0 = std::floor(area.minY() * scale);
            Rect changed = Rect(x0, y0, std::ceil(area.maxX() * scale) - x0, std::ceil(area.maxY() * scale) - y0).intersection(pixels);
            if (changed.isEmpty()) continue;
            changedPixels_ = changedPixels_.unionWith(changed);
            changedPixelRects_.push_back(changed);
        }
        // A change reported while the host laid out for this drawing (a view that appeared and
        // wrote its state) is drawn next time: the host asks only once until it lays out again.
        needsDisplay_ = needsDisplay_ && host_->needsLayout();
    } else {
        // Without a kept canvas, `contentPixels` returns empty rows and `contentImage` returns
        // `image_` directly. Setting `redrawWhole_` below makes a later host start with a full
        // drawing.
        canvas_.reset();
        imageStale_.clear();
        imageStaleWhole_ = false;
        redrawWhole_ = true;
        Canvas canvas(size, scale);
        if (background_.a > 0) canvas.fillRect(Rect{0, 0, size.width, size.height}, background_);
        if (renderer_) renderer_(canvas, size);
        // The canvas is local to this branch, so its content has to reach `image_` before it goes
        // out of scope.
        canvas.refreshImage(image_, Rect{0, 0, size.width, size.height});
        changedPixels_ = Rect(0, 0, canvas.pixelWidth(), canvas.pixelHeight());
        changedPixelRects_.assign(1, changedPixels_);
    }
    // Comes last, because the back end reads the image and the changed rectangles from the window.
    if (server_) server_->backendPresent(*this);
}

ImageRef Window::contentImage() const {
    if (!canvas_ || (imageStale_.empty() && !imageStaleWhole_)) return image_;
    if (!image_ || imageStaleWhole_) {
        // refreshImage makes a whole new snapshot where the kept one is missing or held.
        const Size size(canvas_->pixelWidth() / canvas_->scale(), canvas_->pixelHeight() / canvas_->scale());
        // The size comes from the canvas, not from `frame_`, which may have changed since the last
        // drawing: 201 pixels at scale 2 give 100.5 points.
        canvas_->refreshImage(image_, Rect(Point(), size));
    } else {
        for (const Rect& area : imageStale_) canvas_->refreshImage(image_, area);
    }
    imageStale_.clear();
    imageStaleWhole_ = false;
    return image_;
}

Window::PixelRows Window::contentPixels() const {
    if (!canvas_) return {};
    cairo_surface_t* s = cairo_get_target(canvas_->native());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return {};
    // Cairo requires a flush before its pixels are read directly, so that pending drawing is in
    // memory. The returned pointer belongs to the canvas's surface: it is not to be freed, and
    // must not be used once the canvas is replaced.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (!data) return {};
    return {data, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
            std::size_t(cairo_image_surface_get_stride(s))};
}

void Window::deliver(const Event& e) {
    if (cursorHidden_ && (e.type == EventType::mouseMoved || e.type == EventType::leftMouseDragged)) {
        // Changed before the call, since the back end reads the state from the window.
        cursorHidden_ = false;
        if (server_) server_->backendCursorHidden(*this);
    }
    // `deliverInput` goes first, and the host gets the event here just when that returns false.
    // The event handler below hears it either way.
    if (!deliverInput(e) && host_) {
        Point p = e.locationInWindow;
        switch (e.type) {
            case EventType::mouseMoved:
            case EventType::leftMouseDragged: host_->pointerMoved(p); break;
            case EventType::leftMouseDown: host_->pointerDown(p); break;
            case EventType::leftMouseUp: host_->pointerUp(p); break;
            case EventType::scrollWheel: {
                Point d = scrollContentDelta(e);
                // Precise deltas are already in points, so they go with a line size of 0.
                host_->scrollWheel(p, d.x, d.y, e.hasPreciseScrollingDeltas ? 0 : kPointsPerScrollLine);
                break;
            }
            default: break;
        }
    }
    if (eventHandler_) eventHandler_(e);
}

void Window::setOcclusion(bool visible) {
    // The flag starts out false, so a first report of "not visible" is silent; the handler and the
    // notification follow real changes.
    if (visible == occlusionVisible_) return;
    occlusionVisible_ = visible;
    if (onOcclusion_) onOcclusion_();
    NotificationCenter::defaultCenter().post(windowDidChangeOcclusionStateNotification, {}, this);
}

void Window::close() {
    if (closed_) return;
    // Both timers stop first, so no animation step or full-screen timeout runs on a closed window.
    if (animation_) animation_->invalidate();
    if (fullScreenTimer_) fullScreenTimer_->invalidate();
    visible_ = false;
    if (server_) server_->windowClosed(*this);
    // Set after `windowClosed` returns, so code running inside that call still sees `isClosed()`
    // as false.
    closed_ = true;
}

}  // namespace platform
