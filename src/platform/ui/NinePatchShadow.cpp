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
    std::vector<platform::Path::Element> outline;  // the shape's path in the inner rect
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

// The blurred corners of `shape` in a rect of `innerW` x `innerH` pixels, made once and kept (a
// few shapes at a time). The silhouette without its margin tells shapes apart.
std::shared_ptr<Patch> blurredPatch(const Shape& shape, int innerW, int innerH, int reach, double scale, double sigma) {
    thread_local std::vector<std::shared_ptr<Patch>> patches;
    thread_local std::size_t next = 0;
    // The same outline fills the same silhouette: a card growing frame by frame asks for its
    // patch with the same corners each time, found without drawing and hashing its silhouette.
    const platform::Path outline = shape.path(Rect(0, 0, innerW / scale, innerH / scale));
    auto sameOutline = [&outline](const Patch& p) {
        const auto& a = outline.elements();
        return std::equal(a.begin(), a.end(), p.outline.begin(), p.outline.end(), [](const auto& x, const auto& y) {
            return x.verb == y.verb && x.points[0] == y.points[0] && x.points[1] == y.points[1] && x.points[2] == y.points[2];
        });
    };
    for (const auto& p : patches)
        if (p->sigma == sigma && p->scale == scale && p->shadow->width() == innerW + 2 * reach &&
            p->shadow->height() == innerH + 2 * reach && !p->outline.empty() && sameOutline(*p))
            return p;
    ImageRef key = silhouette(shape, innerW, innerH, 0, scale);
    if (!key) return nullptr;
    auto bytes = key->bytes();
    const std::size_t hash = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ^
                             std::size_t(innerW) * 31 ^ std::size_t(reach) * 131;
    for (const auto& p : patches)
        if (p->hash == hash && p->sigma == sigma && p->scale == scale && p->silhouette.size() == bytes.size() &&
            p->shadow->width() == innerW + 2 * reach && std::equal(bytes.begin(), bytes.end(), p->silhouette.begin()))
            return p;
    ImageRef padded = silhouette(shape, innerW, innerH, reach, scale);
    if (!padded) return nullptr;
    BlurOptions o;
    o.clampEdges = false;
    o.threads = 1;
    ImageRef blurred = gaussianBlur(*padded, sigma, o);
    if (!blurred) return nullptr;
    auto entry = std::make_shared<Patch>();
    *entry = Patch{hash, outline.elements(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), sigma, scale, blurred, {}};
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

// Edges are drawn as tiles this many pixels long: its one column (or row) repeated, cut once.
constexpr int kTile = 64;

// The piece of the patch at `x`, `y` as a picture of its own, cut once: a corner as it is, an
// edge's single column or row repeated to a tile.
ImageRef cut(Patch& patch, const Span& x, const Span& y) {
    const int w = x.size == 1 && x.length > 1 ? kTile : x.size, h = y.size == 1 && y.length > 1 ? kTile : y.size;
    const std::array<int, 4> key{x.from, y.from, w, h};
    for (const auto& [k, image] : patch.pieces)
        if (k == key) return image;
    const platform::Image& from = *patch.shadow;
    if (w <= 0 || h <= 0 || x.from + x.size > from.width() || y.from + y.size > from.height()) return nullptr;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        std::uint8_t* out = &px[std::size_t(row) * w * 4];
        const std::uint8_t* in = from.pixels() + std::size_t(y.from + (y.size == 1 ? 0 : row)) * from.stride() + std::size_t(x.from) * 4;
        if (x.size == 1)
            for (int col = 0; col < w; ++col) std::memcpy(out + std::size_t(col) * 4, in, 4);
        else
            std::memcpy(out, in, std::size_t(w) * 4);
    }
    ImageRef image = platform::Image::make(w, h, std::move(px), from.scale());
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
    if (!(sigmaPoints * scale < 30000)) return;
    const int reach = int(std::ceil(3.2 * sigmaPoints * scale)) + 2;
    // Everything in device pixels from here, on whole pixels so the pieces meet exactly.
    const Rect onCanvas = t.apply(rect.offsetBy(offset.x, offset.y));
    // Outside any canvas (or not a number): nothing to draw, and no pixel count to overflow.
    for (double v : {onCanvas.minX(), onCanvas.minY(), onCanvas.maxX(), onCanvas.maxY()})
        if (!(std::fabs(v * scale) < 1e7)) return;
    if (!(reach > 0 && reach < 100000)) return;
    const int x0 = int(std::lround(onCanvas.minX() * scale)), y0 = int(std::lround(onCanvas.minY() * scale));
    const int x1 = int(std::lround(onCanvas.maxX() * scale)), y1 = int(std::lround(onCanvas.maxY() * scale));
    const int w = x1 - x0, h = y1 - y0;
    const int left = axisAligned ? int(std::ceil(corners.leading * t.a * scale)) + 1 : 0;
    const int right = axisAligned ? int(std::ceil(corners.trailing * t.a * scale)) + 1 : 0;
    const int top = axisAligned ? int(std::ceil(corners.top * t.d * scale)) + 1 : 0;
    const int bottom = axisAligned ? int(std::ceil(corners.bottom * t.d * scale)) + 1 : 0;
    if (w <= left + right || h <= top + bottom || !axisAligned) {
        // Turned, or smaller than its corners (no straight part to stretch): the shape itself,
        // blurred now and not kept.
        const Rect whole = t.apply(rect).insetBy(-reach / scale, -reach / scale);
        if (whole.isEmpty() || !std::isfinite(whole.width() * whole.height()) || whole.width() * whole.height() * scale * scale > 4096.0 * 4096.0)
            return;
        // A wide blur hides detail finer than a few pixels: made at a lower resolution.
        const int f = std::clamp(int(sigmaPoints * scale / 2), 1, 4);
        platform::Canvas sub(whole.size, scale / f);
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
    const int innerW = left + 1 + right, innerH = top + 1 + bottom;
    if (double(innerW + 2 * reach) * double(innerH + 2 * reach) > 4096.0 * 4096.0) return;
    const std::shared_ptr<Patch> kept = blurredPatch(shape, innerW, innerH, reach, scale, sigmaPoints);
    if (!kept) return;
    const ImageRef& patch = kept->shadow;

    // Columns and rows of the patch, and where each lands: corners as they are, the one middle
    // column and row stretched over the straight part.
    const int midX = reach + left, midY = reach + top;
    const Span xs[] = {{0, midX, x0 - reach, midX}, {midX, 1, x0 + left, w - left - right}, {midX + 1, right + reach, x1 - right, right + reach}};
    const Span ys[] = {{0, midY, y0 - reach, midY}, {midY, 1, y0 + top, h - top - bottom}, {midY + 1, bottom + reach, y1 - bottom, bottom + reach}};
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
            } else if (ImageRef piece = cut(*kept, x, y)) {
                // A corner as it is, or an edge laid in tiles of its one column or row repeated
                // (a scaled draw of one pixel leaves the compositor's fast paths).
                c.save();
                c.clipToRect(dest);
                // Only the tiles in sight.
                const Rect seen = dest.intersection(visible);
                const int pw = piece->width(), ph = piece->height();
                const int firstX = std::max(0, int((seen.minX() * scale - x.to) / pw) * pw);
                const int firstY = std::max(0, int((seen.minY() * scale - y.to) / ph) * ph);
                const int endX = std::min(x.length, int(std::ceil(seen.maxX() * scale - x.to))), endY = std::min(y.length, int(std::ceil(seen.maxY() * scale - y.to)));
                for (int ty = firstY; ty < endY; ty += ph)
                    for (int tx = firstX; tx < endX; tx += pw)
                        c.drawImageMask(*piece, Rect((x.to + tx) / scale, (y.to + ty) / scale, piece->width() / scale, piece->height() / scale),
                                        color);
                c.restore();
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
