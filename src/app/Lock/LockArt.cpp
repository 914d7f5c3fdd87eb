/*
 * Turns one cover, or one flat colour, into pictures, colour samples and gradient data. For a
 * cover the steps form a chain: the sharp picture is limited in size, the sample grids and the
 * blur are taken from it, the wash is taken from the blur, and the gradient and card backdrop come
 * from the samples. A picture step that fails falls back to the picture before it, and the end of
 * that chain is the small black image. The flat-colour path fills the same fields with no resizing
 * or blurring of a cover.
 */
#include "app/Lock/LockArt.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Blur.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

using platform::Image;
using platform::ImageRef;

namespace {

// Rounds to a pixel side from 1 to 16777216 (1 << 24), so a very thin picture never gets a side of
// 0: 0.4 gives 1.
int roundedSide(double v) {
    // Written as a negation so that NaN, which fails every comparison, also gives 1.
    if (!(v >= 1)) return 1;
    return int(std::min(std::lround(v), long(1) << 24));
}

// Scales so the longer side is `side` (enlarging small covers), blurs with edge pixels
// extended, strengthens saturation and keeps the scaled size. Bounding by the longer side
// keeps a thin 2 x 1024 cover from becoming an enormous strip.
ImageRef softened(const Image& image, int side, double sigma, double saturation) {
    // With side 512, a 2 x 1024 cover gets factor 0.5 and becomes 1 x 512; scaling by the shorter
    // side would give 512 x 262144. The 1 in the max keeps an empty image from dividing by zero.
    double factor = double(side) / std::max({image.width(), image.height(), 1});
    int w = roundedSide(image.width() * factor), h = roundedSide(image.height() * factor);
    ImageRef scaled = (w == image.width() && h == image.height()) ? image.withScale(1) : platform::resized(image, w, h);
    if (!scaled) return nullptr;
    if (scaled->scale() != 1) scaled = scaled->withScale(1);
    // The blur works in place, so it gets its own copy of the bytes and the source picture stays
    // unchanged. The row stride passed below, w * 4, relies on four bytes per pixel with no
    // padding between rows.
    std::vector<std::uint8_t> px(scaled->bytes().begin(), scaled->bytes().end());
    platform::BlurOptions options;
    options.clampEdges = true;
    options.threads = 1;
    platform::gaussianBlur(px.data(), w, h, std::size_t(w) * 4, sigma, options);
    ImageRef blurred = Image::make(w, h, std::move(px));
    if (!blurred) return nullptr;
    return platform::saturated(*blurred, saturation);
}

// Needs an image exactly grid pixels wide, because the offset uses grid as the row length: row 4,
// column 2 is pixel 98, at byte 392. Alpha is ignored, so the stored channel values are returned
// as they are.
std::vector<PaletteColor> readRows(const Image& grid, LockArt::RowRange rows) {
    int lower = std::clamp(rows.lower, 0, LockArt::grid), upper = std::clamp(rows.upper, 0, LockArt::grid);
    std::vector<PaletteColor> out;
    // An inverted range, or one wholly outside the grid, gives an empty list: 30 to 40 clamps to
    // 24 to 24.
    if (upper <= lower) return out;
    out.reserve(std::size_t(upper - lower) * LockArt::grid);
    const std::uint8_t* px = grid.pixels();
    for (int y = lower; y < upper; ++y)
        for (int x = 0; x < LockArt::grid; ++x) {
            const std::uint8_t* p = px + (std::size_t(y) * LockArt::grid + x) * 4;
            out.emplace_back(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0);
        }
    return out;
}

}  // namespace

const ImageRef& LockArt::black4() {
    // The 64 zero bytes are 4 x 4 pixels of four bytes. The image is built on first use and then
    // shared by all callers.
    static const ImageRef image = Image::make(4, 4, std::vector<std::uint8_t>(64, 0));
    return image;
}

ImageRef LockArt::decoded(const ImageRef& image, int maxSide) {
    if (!image) return nullptr;
    // The cap at 1.0 means pictures only ever shrink: 4000 x 3000 with maxSide 1024 scales by
    // 0.256 to 1024 x 768, while 300 x 200 keeps its size.
    double scale = std::min(double(maxSide) / std::max({image->width(), image->height(), 1}), 1.0);
    int w = roundedSide(image->width() * scale), h = roundedSide(image->height() * scale);
    // A picture that already fits and has scale 1 is returned as the same reference, with no
    // pixels copied.
    if (w == image->width() && h == image->height()) return image->scale() == 1 ? image : image->withScale(1);
    ImageRef out = platform::resized(*image, w, h);
    if (out && out->scale() != 1) out = out->withScale(1);
    return out;
}

ImageRef LockArt::blur(const Image& image) { return softened(image, blurSide, blurSigma, blurSaturation); }
ImageRef LockArt::washOf(const Image& image) { return softened(image, washSide, washSigma, washSaturation); }

std::vector<PaletteColor> LockArt::samplesOf(const Image& image, RowRange rows, std::optional<platform::Rect> rect,
                                           std::optional<platform::Color> fill) {
    int lower = std::clamp(rows.lower, 0, grid), upper = std::clamp(rows.upper, 0, grid);
    if (upper <= lower) return {};
    // With no placement and no background, a plain resize gives the grid without a canvas.
    if (!rect && !fill) {
        ImageRef small = platform::resized(image, grid, grid);
        if (!small) return {};
        return readRows(*small, rows);
    }
    platform::Canvas canvas(grid, grid, 1);
    if (fill) canvas.fillRect({0, 0, double(grid), double(grid)}, fill->clamped());
    platform::Rect dest{0, 0, double(grid), double(grid)};
    // The caller's rect counts from the bottom and the canvas from the top, so y is flipped: a
    // rect at y 0 with height 6 lands at 24 - 6 = 18.
    if (rect) dest = platform::Rect(rect->minX(), grid - rect->maxY(), rect->size.width, rect->size.height);
    // An empty or non-finite rect skips the drawing, and the samples then show only the fill or
    // the blank canvas.
    if (dest.size.width > 0 && dest.size.height > 0 && std::isfinite(dest.minX()) && std::isfinite(dest.minY()) &&
        std::isfinite(dest.size.width) && std::isfinite(dest.size.height))
        canvas.drawImage(image, dest, platform::ImageInterpolation::high);
    ImageRef drawn = canvas.makeImage();
    if (!drawn || drawn->width() != grid || drawn->height() != grid) return {};
    return readRows(*drawn, rows);
}

std::vector<PaletteColor> LockArt::opaqueSamplesOf(const Image& image) {
    ImageRef small = platform::resized(image, grid, grid);
    std::vector<PaletteColor> out;
    if (!small || small->width() != grid || small->height() != grid) return out;
    out.reserve(std::size_t(grid) * grid);
    const std::uint8_t* px = small->pixels();
    for (int i = 0; i < grid * grid; ++i, px += 4) {
        const double a = px[3] / 255.0;
        // Alpha 127 (0.498) is skipped and 128 (0.502) is kept. Skipped pixels leave no gap, so an
        // index in the result no longer tells the position in the grid.
        if (!(a > 0.5)) continue;
        // Dividing by alpha restores the full colour: a stored 64 at alpha 128 gives 0.5. The
        // clamp covers channels stored larger than their alpha.
        auto channel = [a](std::uint8_t v) { return std::clamp(v / 255.0 / a, 0.0, 1.0); };
        out.emplace_back(channel(px[0]), channel(px[1]), channel(px[2]));
    }
    return out;
}

ImageRef LockArt::flowStillImage(const std::vector<FlowGradient::Lab>& colours, int width, int height) {
    auto frame = FlowGradient::frame(FlowGradient::stillTime, true);
    auto bytes = FlowGradient::image(colours, width, height, frame);
    ImageRef image = bytes.empty() ? nullptr : Image::make(width, height, std::move(bytes));
    return image ? image : black4();
}

LockArt LockArt::make(const ImageRef& image) {
    LockArt art;
    art.sharp = decoded(image, sharpSide);
    if (!art.sharp) art.sharp = image ? image : black4();
    // Both readings come from one grid-sized copy: resizing the cover is most of their cost.
    if (ImageRef small = platform::resized(*art.sharp, grid, grid)) {
        art.samples = readRows(*small, {0, grid});
        // Rows 4 to 9 of the grid, 6 x 24 = 144 colours. If the resize fails, both lists stay
        // empty and the steps below receive them so.
        art.clockSamples = readRows(*small, {4, 10});
    }
    art.blurred = blur(*art.sharp);
    if (!art.blurred) art.blurred = art.sharp;
    // Made from the blurred picture, not the sharp one, so the wash is softened twice and starts
    // from fewer pixels when the cover is large.
    art.wash = washOf(*art.blurred);
    if (!art.wash) art.wash = art.blurred;
    art.flow = FlowGradient::controls(FlowGradient::palette(art.samples), art.samples);
    art.cardBackdrop = LockGlassBackdrop(art.samples);
    art.washSamples = samplesOf(*art.wash, {0, grid});
    art.flowStill = flowStillImage(art.flow, 160, 100);
    art.isTone = false;
    return art;
}

LockArt LockArt::tone(const PaletteColor& colour) {
    LockArt art;
    ImageRef flat = Image::filled(4, 4, platform::Color(colour.r, colour.g, colour.b, 1));
    if (!flat) flat = black4();
    art.sharp = art.blurred = art.wash = flat;
    // One colour stands for the whole grid here, whereas washSamples below is filled to the full
    // 24 x 24 = 576 entries. Code that reads samples must not assume a fixed length.
    art.samples = {colour};
    art.clockSamples = {colour};
    art.flow = FlowGradient::controls(FlowGradient::palette({colour}), {colour});
    art.cardBackdrop = LockGlassBackdrop(std::vector<PaletteColor>{colour});
    art.washSamples = std::vector<PaletteColor>(std::size_t(grid) * grid, colour);
    art.flowStill = flowStillImage(art.flow, 48, 30);
    art.isTone = true;
    return art;
}

CoverPalette LockArt::palette(LockBackground background) const {
    switch (background) {
    case LockBackground::aura: return CoverPalette(samples, std::nullopt, 0.55);
    case LockBackground::sharp: return CoverPalette(samples, clockSamples, 0.55);
    case LockBackground::blurred: return CoverPalette(samples, clockSamples, 0.25);
    case LockBackground::living: return CoverPalette(samples, clockSamples, 0.3);
    }
    // Reached only by a value outside the enumerators; it gets the same palette as living.
    return CoverPalette(samples, clockSamples, 0.3);
}

platform::Task<LockArt> LockArt::process(ImageRef image) {
    // The image is moved into the closure, so the worker holds its own reference while the caller
    // is suspended.
    auto work = [image = std::move(image)] { return make(image); };
    co_return co_await platform::onQueue(platform::WorkerPool::shared(), std::move(work));
}

}  // namespace tolvin
