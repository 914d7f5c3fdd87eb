/*
 * Takes the frames a drawable layer presents, keeps a copy of the latest pixels and paints them
 * through Cairo, stretched to the view's size. A frame comes in through receive, which stores it,
 * notes what changed and then calls the frame callback; takeChange hands out that note and starts
 * a new one. Drawing also remembers where the frame landed, and shownRect needs this to turn frame
 * pixels into canvas points. One mutex guards the pixels, sizes, change and placement shared by
 * these steps.
 */
#include "platform/ui/DrawableView.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/BoxesApart.h"

namespace platform::ui {

namespace {
constexpr std::size_t hugePage = std::size_t(2) << 20;
constexpr std::size_t mappedFrom = std::size_t(4) << 20;
}  // namespace

FramePixels::~FramePixels() { free(); }

// A mapped buffer's data starts somewhere inside the mapping, so it must be released by the
// mapping's own address and length. The fields are cleared so that a second call does nothing.
void FramePixels::free() {
    if (mapping_)
        ::munmap(mapping_, mappingLength_);
    else
        std::free(data_);
    data_ = nullptr;
    mapping_ = nullptr;
    mappingLength_ = 0;
    size_ = capacity_ = 0;
}

// A smaller or equal size keeps the memory and its address. Growing frees the old block first, so
// the old contents are lost and the caller must write the whole frame again.
void FramePixels::resize(std::size_t bytes) {
    if (bytes <= capacity_) {
        size_ = bytes;
        return;
    }
    free();
    // A 1920 by 1080 frame takes 8,294,400 bytes, which rounds up to four huge pages (8,388,608)
    // in a mapping of five. Rounding the start up skips less than one huge page, so the full
    // capacity still fits behind it.
    if (bytes >= mappedFrom) {
        // Aligned to a huge page inside a mapping one huge page longer, so every 2 MB of it can be one.
        const std::size_t capacity = (bytes + hugePage - 1) / hugePage * hugePage;
        const std::size_t length = capacity + hugePage;
        void* m = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            const auto start = (reinterpret_cast<std::uintptr_t>(m) + hugePage - 1) / hugePage * hugePage;
            // The kernel may decline (its huge page setting); the memory is the same either way.
            (void)::madvise(reinterpret_cast<void*>(start), capacity, MADV_HUGEPAGE);
            mapping_ = m;
            mappingLength_ = length;
            data_ = reinterpret_cast<std::uint8_t*>(start);
            size_ = bytes;
            capacity_ = capacity;
            return;
        }
    }
    // Small buffers come here, and so do large ones whose mapping failed.
    data_ = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!data_) return;  // nothing kept: the frame is not shown
    size_ = capacity_ = bytes;
}

std::shared_ptr<DrawableSurface> DrawableSurface::attach(std::shared_ptr<gpu::DrawableLayer> layer) {
    auto surface = std::shared_ptr<DrawableSurface>(new DrawableSurface());
    surface->layer_ = layer;
    if (layer) {
        // The surface owns the layer, so a handler that owned the surface would tie the two in a
        // cycle.
        std::weak_ptr<DrawableSurface> weak = surface;
        layer->setPresentationHandler([weak](const gpu::PresentedFrame& f) {
            if (auto s = weak.lock()) s->receive(f);
        });
    }
    return surface;
}

void DrawableSurface::setOnFrame(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onFrame_ = std::move(callback);
}

std::uint64_t DrawableSurface::frameCount() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

namespace {
gpu::PixelRect joined(const gpu::PixelRect& a, const gpu::PixelRect& b) {
    const std::int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const std::int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}
// Widened before multiplying: 65,536 by 65,536 would not fit in 32 bits.
std::int64_t area(const gpu::PixelRect& r) { return std::int64_t(r.width) * r.height; }
// Touching edges count as meeting: a box ending at x = 10 meets one starting there.
bool meet(const gpu::PixelRect& a, const gpu::PixelRect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}
}  // namespace

// `rect` grows to enclose the parts added so far, while `parts` keeps them as separate boxes for
// finer redrawing. Empty parts are dropped, as joining one would stretch the box towards its
// position.
void DrawableSurface::Change::add(const gpu::PixelRect& part) {
    if (part.width <= 0 || part.height <= 0) return;
    rect = rect.width <= 0 || rect.height <= 0 ? part : joined(rect, part);
    platform::addBoxApart(parts, partCount, part, meet, joined, area);
}

// Read and reset under one lock, so a change arriving meanwhile lands in the next note and is not
// lost.
DrawableSurface::Change DrawableSurface::takeChange() {
    std::lock_guard lock(mutex_);
    return std::exchange(change_, Change{});
}

std::pair<std::int32_t, std::int32_t> DrawableSurface::frameSize() const {
    std::lock_guard lock(mutex_);
    return {width_, height_};
}

// Gives nothing before the first drawing, or when the frame's size has changed since the last one,
// as the stored placement no longer fits. The four corners are mapped because under a rotation any
// of them can be the outermost.
std::optional<Rect> DrawableSurface::shownRect(const gpu::PixelRect& r) const {
    std::lock_guard lock(mutex_);
    if (!placement_ || placement_->width != width_ || placement_->height != height_) return std::nullopt;
    const Placement& p = *placement_;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const double px : {double(r.x), double(r.x) + r.width})
        for (const double py : {double(r.y), double(r.y) + r.height}) {
            const double ux = px * p.kx, uy = py * p.ky;
            const double x = p.xx * ux + p.xy * uy + p.x0, y = p.yx * ux + p.yy * uy + p.y0;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
    // A filtered pixel reaches its neighbours: one frame pixel around, and a point for rounding.
    const double reach = 1 + std::max(std::hypot(p.xx, p.yx) * p.kx, std::hypot(p.xy, p.yy) * p.ky);
    x0 = std::floor(x0 - reach), y0 = std::floor(y0 - reach);
    return Rect(x0, y0, std::ceil(x1 + reach) - x0, std::ceil(y1 + reach) - y0);
}

std::pair<std::int32_t, std::int32_t> DrawableSurface::pixelSize() const {
    std::lock_guard lock(mutex_);
    return {pixelWidth_, pixelHeight_};
}

void DrawableSurface::setSizesLayer(bool sizes) {
    std::lock_guard lock(mutex_);
    sizesLayer_ = sizes;
}

void DrawableSurface::receive(const gpu::PresentedFrame& f) {
    if (f.pixelFormat != gpu::PixelFormat::bgra8Unorm || f.width <= 0 || f.height <= 0) return;
    const std::size_t rowBytes = std::size_t(f.width) * 4;
    std::function<void()> onFrame;
    if (f.partial) {
        const gpu::PixelRect& r = f.region;
        std::lock_guard lock(mutex_);
        // A part applies only over the frame it follows.
        if (width_ != f.width || height_ != f.height || pixels_.empty()) return;
        // An empty region copies nothing but still goes on to the frame count below.
        if (r.width > 0 && r.height > 0) {
            const std::size_t partBytes = std::size_t(r.width) * 4;
            // Compared by subtraction, since r.x + r.width could overflow for a bad region.
            if (!f.pixels || r.x < 0 || r.y < 0 || r.width > f.width - r.x || r.height > f.height - r.y ||
                f.bytesPerRow < partBytes)
                return;
            for (std::int32_t y = 0; y < r.height; ++y)
                std::memcpy(pixels_.data() + std::size_t(r.y + y) * rowBytes + std::size_t(r.x) * 4,
                            f.pixels + std::size_t(y) * f.bytesPerRow, partBytes);
            // A pending whole-frame change already covers this part.
            if (!change_.whole) change_.add(r);
        }
        // A frame in several parts counts once, with its last.
        if (f.moreParts) return;
        ++frames_;
        onFrame = onFrame_;
    } else {
        if (!f.pixels || f.bytesPerRow < rowBytes) return;
        std::lock_guard lock(mutex_);
        pixels_.resize(rowBytes * std::size_t(f.height));
        if (pixels_.empty()) return;
        // Rows without padding are copied in one go; otherwise the padding is skipped row by row.
        if (f.bytesPerRow == rowBytes) {
            std::memcpy(pixels_.data(), f.pixels, pixels_.size());
        } else {
            for (std::int32_t y = 0; y < f.height; ++y)
                std::memcpy(pixels_.data() + std::size_t(y) * rowBytes, f.pixels + std::size_t(y) * f.bytesPerRow, rowBytes);
        }
        width_ = f.width;
        height_ = f.height;
        ++frames_;
        change_ = Change{};
        change_.whole = true;
        change_.rect = {0, 0, f.width, f.height};
        onFrame = onFrame_;
    }
    // Called after the lock is released, so the callback can use methods that take the mutex, such
    // as takeChange.
    if (onFrame) onFrame();
}

void DrawableSurface::draw(platform::Canvas& canvas, Size size) {
    const double scale = canvas.scale() > 0 ? canvas.scale() : 1.0;
    // The view's size in device pixels: 100.5 points at scale 2 give 201. The layer is told of it
    // when it changes and neither side is zero.
    const auto pw = std::int32_t(std::lround(size.width * scale)), ph = std::int32_t(std::lround(size.height * scale));
    bool resized = false;
    std::lock_guard lock(mutex_);
    if (pw != pixelWidth_ || ph != pixelHeight_) {
        pixelWidth_ = pw;
        pixelHeight_ = ph;
        resized = pw > 0 && ph > 0;
    }
    if (resized && sizesLayer_ && layer_) layer_->setDrawableSize(pw, ph);
    if (pixels_.empty() || size.width <= 0 || size.height <= 0) return;
    // The Cairo image uses the pixel buffer directly, without a copy, so it must be made anew when
    // the buffer moves or the frame's size changes.
    if (!image_ || imageData_ != pixels_.data() || imageWidth_ != width_ || imageHeight_ != height_) {
        if (source_) cairo_pattern_destroy(source_);
        if (image_) cairo_surface_destroy(image_);
        image_ = cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_ARGB32, width_, height_, width_ * 4);
        source_ = cairo_pattern_create_for_surface(image_);
        cairo_pattern_set_filter(source_, CAIRO_FILTER_GOOD);
        imageData_ = pixels_.data();
        imageWidth_ = width_, imageHeight_ = height_;
    }
    cairo_surface_t* image = image_;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_pattern_status(source_) == CAIRO_STATUS_SUCCESS) {
        // The frames are written into its memory behind Cairo's back.
        cairo_surface_mark_dirty(image);
        // A window's part drawn again clears it first; where the frame covers that part whole, its
        // pixels are written as they are (over transparent ones they are what blending gives).
        bool over = true;
        const AffineTransform t = canvas.transform();
        if (t.b == 0 && t.c == 0) {
            // Edges are rounded inwards so that just fully covered pixels are claimed: a left edge
            // at 10.3 gives 11, one at 10.0005 gives 10.
            const double x0 = t.tx * scale, x1 = (t.a * size.width + t.tx) * scale;
            const double y0 = t.ty * scale, y1 = (t.d * size.height + t.ty) * scale;
            // Within a 256th of a pixel an edge is on the pixel for Cairo's coverage.
            const double left = std::ceil(std::min(x0, x1) - 1e-3), right = std::floor(std::max(x0, x1) + 1e-3);
            const double top = std::ceil(std::min(y0, y1) - 1e-3), bottom = std::floor(std::max(y0, y1) + 1e-3);
            // Keeps the casts to int below in range; a NaN edge fails the comparisons too.
            constexpr double most = 1 << 30;
            if (std::abs(left) < most && std::abs(right) < most && std::abs(top) < most && std::abs(bottom) < most)
                over = !canvas.takePendingClear(int(left), int(top), int(right), int(bottom));
        }
        cairo_t* cr = canvas.native();
        // Where this drawing puts the frame, in the canvas's points.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Cairo's matrix leads to device pixels, so it is divided by the scale to give points.
        placement_ = Placement{m.xx / scale, m.yx / scale, m.xy / scale, m.yy / scale, m.x0 / scale, m.y0 / scale,
                               size.width / width_, size.height / height_, width_, height_};
        cairo_save(cr);
        if (!over) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        // From here one unit is one frame pixel, so the source and rectangle use the frame's own
        // size.
        cairo_scale(cr, size.width / width_, size.height / height_);
        cairo_set_source(cr, source_);
        cairo_rectangle(cr, 0, 0, width_, height_);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

DrawableSurface::~DrawableSurface() {
    // Released in the destructor's body, before the members go, because the image points into the
    // pixel buffer.
    if (source_) cairo_pattern_destroy(source_);
    if (image_) cairo_surface_destroy(image_);
}

// The drawing closure shares ownership of the surface, so it lives as long as the view does.
View DrawableView(std::shared_ptr<DrawableSurface> surface) {
    return Canvas([surface](platform::Canvas& canvas, Size size) {
        if (surface) surface->draw(canvas, size);
    });
}

}  // namespace platform::ui
