#include "platform/ui/NinePatchShadow.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/graphics/Blur.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

// A shape's corners at one scale and blur, blurred once: the outline drawn in the
// middle of a picture `reach` pixels wider on every side than the corners need.
struct Patch {
    std::size_t hash = 0;
    std::vector<std::uint8_t> silhouette;
    double sigma = 0, scale = 0;
    ImageRef shadow;  // its alpha is the shadow's coverage; tinted as it is drawn
    // Pieces cut from it once: x, y, width, height in its pixels.
    std::vector<std::pair<std::array<int, 4>, ImageRef>> pieces;
};

// The silhouette of `shape` in a rect of `inner` pixels, `reach` pixels in from every side.
ImageRef silhouette(const Shape& shape, int innerW, int innerH, int reach, double scale) {
    const Size points{(innerW + 2.0 * reach) / scale, (innerH + 2.0 * reach) / scale};
    platform::Canvas c(points, scale);
    c.fill(shape.path(Rect(reach / scale, reach / scale, innerW / scale, innerH / scale)), Color::black());
    return c.makeImage();
}

// The blurred picture of this silhouette, made once and kept (a few shapes at a time).
std::shared_ptr<Patch> blurredPatch(const ImageRef& shape, double sigma) {
    thread_local std::vector<std::shared_ptr<Patch>> patches;
    thread_local std::size_t next = 0;
    auto bytes = shape->bytes();
    const std::size_t hash = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (const auto& p : patches)
        if (p->hash == hash && p->sigma == sigma && p->scale == shape->scale() && p->silhouette.size() == bytes.size() &&
            std::equal(bytes.begin(), bytes.end(), p->silhouette.begin()))
            return p;
    BlurOptions o;
    o.clampEdges = false;
    o.threads = 1;
    ImageRef blurred = gaussianBlur(*shape, sigma, o);
    if (!blurred) return nullptr;
    auto entry = std::make_shared<Patch>();
    *entry = Patch{hash, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), sigma, shape->scale(), blurred, {}};
    constexpr std::size_t kPatches = 16;
    if (patches.size() < kPatches) {
        patches.push_back(entry);
    } else {
        patches[next] = entry;
        next = (next + 1) % kPatches;
    }
    return entry;
}

struct Span {
    int from, size;  // in the patch
    int to, length;  // on the canvas
};

// The piece of `patch` at `x`, `y` with its single column (or row) repeated to the length it
// covers on the canvas.
ImageRef stretched(const platform::Image& patch, const Span& x, const Span& y) {
    const int w = x.size == 1 ? x.length : x.size, h = y.size == 1 ? y.length : y.size;
    if (w <= 0 || h <= 0 || std::int64_t(w) * h > 4096 * 4096) return nullptr;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    const std::uint8_t* src = patch.pixels();
    const std::size_t stride = patch.stride();
    for (int row = 0; row < h; ++row) {
        std::uint8_t* out = &px[std::size_t(row) * w * 4];
        if (x.size == 1) {
            const std::uint8_t* p = src + std::size_t(y.from + row) * stride + std::size_t(x.from) * 4;
            for (int col = 0; col < w; ++col) std::memcpy(out + std::size_t(col) * 4, p, 4);
        } else {
            std::memcpy(out, src + std::size_t(y.from) * stride + std::size_t(x.from) * 4, std::size_t(w) * 4);
        }
    }
    return platform::Image::make(w, h, std::move(px), patch.scale());
}

// A corner of the patch as a picture of its own, cut once.
ImageRef cut(Patch& patch, const Span& x, const Span& y) {
    const std::array<int, 4> key{x.from, y.from, x.size, y.size};
    for (const auto& [k, image] : patch.pieces)
        if (k == key) return image;
    const platform::Image& from = *patch.shadow;
    if (x.size <= 0 || y.size <= 0 || x.from + x.size > from.width() || y.from + y.size > from.height()) return nullptr;
    std::vector<std::uint8_t> px(std::size_t(x.size) * y.size * 4);
    for (int row = 0; row < y.size; ++row)
        std::memcpy(&px[std::size_t(row) * x.size * 4], from.pixels() + std::size_t(y.from + row) * from.stride() + std::size_t(x.from) * 4,
                    std::size_t(x.size) * 4);
    ImageRef image = platform::Image::make(x.size, y.size, std::move(px), from.scale());
    if (image && patch.pieces.size() < 16) patch.pieces.emplace_back(key, image);
    return image;
}

}  // namespace

void drawNinePatchShadow(platform::Canvas& c, const Shape& shape, const Rect& rect, const ShadowCorners& corners, const Color& color,
                         double radius, Point offset) {
    if (!(color.a > 0) || rect.isEmpty() || !std::isfinite(radius) || radius < 0) return;
    const AffineTransform t = c.transform();
    const double scale = c.scale();
    // Pieces line up only without a turn or a mirror.
    const bool axisAligned = t.b == 0 && t.c == 0 && t.a > 0 && t.d > 0;
    const double k = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    const double sigmaPoints = radius * k;
    const int reach = int(std::ceil(3.2 * sigmaPoints * scale)) + 2;
    // Everything in device pixels from here, on whole pixels so the pieces meet exactly.
    const Rect onCanvas = t.apply(rect.offsetBy(offset.x, offset.y));
    const int x0 = int(std::lround(onCanvas.minX() * scale)), y0 = int(std::lround(onCanvas.minY() * scale));
    const int x1 = int(std::lround(onCanvas.maxX() * scale)), y1 = int(std::lround(onCanvas.maxY() * scale));
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0 || !axisAligned) {
        // A turned or degenerate card: the shape itself, blurred now (never kept).
        const Rect whole = t.apply(rect).insetBy(-reach / scale, -reach / scale);
        if (whole.isEmpty() || !std::isfinite(whole.width() * whole.height()) || whole.width() * whole.height() * scale * scale > 4096.0 * 4096.0)
            return;
        platform::Canvas sub(whole.size, scale);
        sub.setTransform(t.concatenating(AffineTransform::translation(-whole.minX(), -whole.minY())));
        sub.fill(shape.path(rect), Color::black());
        ImageRef mask = sub.makeImage();
        if (mask) mask = gaussianBlur(*mask, sigmaPoints);
        if (!mask) return;
        c.save();
        c.setTransform(AffineTransform::identity());
        Point o = t.apply(offset) - t.apply(Point());
        c.drawImageMask(*mask, whole.offsetBy(o.x, o.y), color);
        c.restore();
        return;
    }
    const int left = int(std::ceil(corners.leading * t.a * scale)) + 1, right = int(std::ceil(corners.trailing * t.a * scale)) + 1;
    const int top = int(std::ceil(corners.top * t.d * scale)) + 1, bottom = int(std::ceil(corners.bottom * t.d * scale)) + 1;
    // Smaller than its corners: no straight part to stretch, so this size is the patch.
    const bool stretches = w > left + right && h > top + bottom;
    const int innerW = stretches ? left + 1 + right : w, innerH = stretches ? top + 1 + bottom : h;
    if (double(innerW + 2 * reach) * double(innerH + 2 * reach) > 4096.0 * 4096.0) return;
    // The silhouette is drawn at the patch's own size, so the shape sees whole-pixel corners.
    ImageRef shape1 = silhouette(shape, innerW, innerH, reach, scale);
    if (!shape1) return;
    const std::shared_ptr<Patch> kept = blurredPatch(shape1, sigmaPoints);
    if (!kept) return;
    const ImageRef& patch = kept->shadow;

    // Columns and rows of the patch, and where each lands: corners as they are, the one middle
    // column and row stretched over the straight part.
    const int midX = stretches ? reach + left : -1, midY = stretches ? reach + top : -1;
    std::vector<Span> xs, ys;
    if (stretches) {
        xs = {{0, midX, x0 - reach, midX}, {midX, 1, x0 + left, w - left - right}, {midX + 1, right + reach, x1 - right, right + reach}};
        ys = {{0, midY, y0 - reach, midY}, {midY, 1, y0 + top, h - top - bottom}, {midY + 1, bottom + reach, y1 - bottom, bottom + reach}};
    } else {
        xs = {{0, innerW + 2 * reach, x0 - reach, innerW + 2 * reach}};
        ys = {{0, innerH + 2 * reach, y0 - reach, innerH + 2 * reach}};
    }
    // Every piece is a mask the colour is painted through, unscaled: the compositor's fast paths.
    c.save();
    c.setTransform(AffineTransform::identity());
    const Rect visible = c.clipBounds();
    for (const Span& y : ys)
        for (const Span& x : xs) {
            if (x.length <= 0 || y.length <= 0) continue;
            const Rect dest(x.to / scale, y.to / scale, x.length / scale, y.length / scale);
            if (!dest.intersects(visible)) continue;
            if (x.size == 1 && y.size == 1) {
                // The middle: one colour.
                const double coverage = patch->pixel(x.from, y.from).a;
                if (coverage > 0) c.fillRect(dest, Color(color.r, color.g, color.b, color.a * coverage));
            } else if (ImageRef piece = x.size == x.length && y.size == y.length ? cut(*kept, x, y) : stretched(*patch, x, y)) {
                // A corner as it is, or an edge with its one column or row repeated (a scaled
                // draw of one pixel leaves the compositor's fast paths).
                c.drawImageMask(*piece, dest, color);
            }
        }
    c.restore();
}

View NinePatchShadow(Shape shape, Rect rect, ShadowCorners corners, Color color, double radius, Point offset) {
    return Canvas([shape = std::move(shape), rect, corners, color, radius, offset](platform::Canvas& c, Size) {
        drawNinePatchShadow(c, shape, rect, corners, color, radius, offset);
    });
}

}  // namespace platform::ui
