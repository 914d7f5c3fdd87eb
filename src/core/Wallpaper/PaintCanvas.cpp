/*
 * Turns an output size into a paint area no larger than it, places the cover region inside, and
 * packs both into the flat float record. make comes first, since the other members work from sizes
 * it has already raised to workable minimums. Cover position, side and feather are in paint
 * pixels, and scale leads back to output pixels. A coverAspect of 0 marks the square framing,
 * which coverSize relies on.
 */
#include "core/Wallpaper/PaintCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin {

namespace {
// Halves away from zero.
long long canvasRounded(double v) { return std::llround(v); }
}  // namespace

PaintCanvas PaintCanvas::make(int width, int height, int maxPaintHeight, double inset, OilPaintFraming framing) {
    PaintCanvas c;
    const int W = std::max(width, 16), H = std::max(height, 16);
    c.width = W;
    c.height = H;
    c.framing = framing;
    // The cap only shrinks, so a small output is painted at full size. With a cap of 1000, 3024 by
    // 1964 becomes 1540 by 1000 and scale is 1.964; an inset of 1 then puts a square of side 1000
    // at x 270, y 0.
    const double f = std::min(double(std::max(maxPaintHeight, 64)) / H, 1.0);
    c.paintHeight = int(std::max<long long>(canvasRounded(f * H), 16));
    c.paintWidth = int(std::max<long long>(canvasRounded(f * W), 16));
    c.scale = double(H) / c.paintHeight;
    // NaN counts as the smallest inset.
    const double in = std::isnan(inset) ? 0.3 : std::clamp(inset, 0.3, 1.0);
    const int m = std::min(c.paintWidth, c.paintHeight);
    if (framing == OilPaintFraming::coverSquare) {
        const double side = double(canvasRounded(in * m));
        c.coverX = double(canvasRounded((c.paintWidth - side) * 0.5));
        c.coverY = double(canvasRounded((c.paintHeight - side) * 0.5));
        c.coverSide = side;
        c.coverAspect = 0;
        c.feather = side * 0.42;
    } else {
        c.coverX = c.coverY = 0;
        c.coverSide = c.paintHeight;
        c.coverAspect = double(c.paintWidth) / c.paintHeight;
        c.feather = m * 0.42;
    }
    return c;
}

std::array<float, PaintCanvas::uniformCount> PaintCanvas::uniforms(std::uint32_t seed, double grain, int artWidth,
                                                                   int artHeight, double vignette,
                                                                   const std::vector<double>& style) const {
    std::array<double, uniformCount> v{};
    v[0] = width;
    v[1] = height;
    v[2] = paintWidth;
    v[3] = paintHeight;
    v[4] = coverX;
    v[5] = coverY;
    v[6] = coverSide;
    v[7] = feather;
    v[8] = std::max(artWidth, 1);
    v[9] = std::max(artHeight, 1);
    v[10] = scale;
    // The remainder is a whole number small enough for a float to hold exactly.
    v[11] = double(seed % 65521u);
    v[12] = grain;
    v[rowOffsetIndex] = 0;
    v[passIndex] = 0;
    v[15] = vignette;
    // Extra style entries are dropped so they cannot run into coverAspectIndex, and absent ones
    // stay 0.
    const std::size_t n = std::min(style.size(), std::size_t(styleCount));
    for (std::size_t i = 0; i < n; ++i) v[headerCount + i] = style[i];
    v[coverAspectIndex] = coverAspect;
    std::array<float, uniformCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(v[i]);
    return out;
}

int PaintCanvas::rows(int pixels, bool full) const {
    const int columns = std::max(full ? width : paintWidth, 1);
    const int available = full ? height : paintHeight;
    // The floor of 8 rows can exceed the budget. 700000 pixels across 3024 columns give 231 rows.
    return std::min(std::max(pixels / columns, 8), available);
}

PaintCanvas::Crop PaintCanvas::fillCrop(int artWidth, int artHeight, double aspect) {
    const double c = double(std::max(artWidth, 1)) / std::max(artHeight, 1);
    // NaN and the square framing's aspect of 0 both become a square crop. Art twice as wide as it
    // is high then keeps u from 0.25 to 0.75.
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
    if (c > aspect) return {(1 - aspect / c) / 2, 0, (1 + aspect / c) / 2, 1};
    return {0, (1 - c / aspect) / 2, 1, (1 + c / aspect) / 2};
}

PaintCanvas::Extent PaintCanvas::coverSize() const {
    if (coverAspect > 0) return {coverAspect * coverSide, coverSide};
    return {coverSide, coverSide};
}

std::array<double, 3> PaintCanvas::light(double azimuth, double elevation) {
    const double a = azimuth * std::numbers::pi / 180, e = elevation * std::numbers::pi / 180;
    return {std::cos(e) * std::cos(a), -std::cos(e) * std::sin(a), std::sin(e)};
}

}  // namespace tolvin
