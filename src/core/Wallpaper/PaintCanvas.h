#pragma once
// The working size and uniform record of the paint styles that run as chains of compute passes
// (swirl, watercolour, chrome): from an output size, a cap on the working height, an inset and a
// framing, the paint size and the cover region; the 52-float record every pass receives; the
// band arithmetic; and three small geometric helpers.
#include <array>
#include <cstdint>
#include <vector>

#include "core/Wallpaper/OilPaint.h"

namespace tolvin {

struct PaintCanvas {
    int width = 16, height = 16;            // output, at least 16
    int paintWidth = 16, paintHeight = 16;  // working size
    double scale = 1;                       // height / paintHeight
    OilPaintFraming framing = OilPaintFraming::coverSquare;
    double coverX = 0, coverY = 0, coverSide = 16, coverAspect = 0, feather = 0;

    static constexpr int headerCount = 16, styleCount = 32, tailCount = 4, uniformCount = 52, coverAspectIndex = 48,
                         rowOffsetIndex = 13, passIndex = 14;

    static PaintCanvas make(int width, int height, int maxPaintHeight, double inset, OilPaintFraming framing);
    std::array<float, uniformCount> uniforms(std::uint32_t seed, double grain, int artWidth, int artHeight,
                                             double vignette, const std::vector<double>& style) const;
    // Rows per band for a pixel budget: across the output (`full`) or across the paint area.
    int rows(int pixels, bool full) const;

    using Band = OilPaintPlan::Band;
    static std::vector<Band> bands(int total, int rows) { return OilPaintPlan::bands(total, rows); }

    struct Crop {
        double u0, v0, u1, v1;
        bool operator==(const Crop&) const = default;
    };
    // The middle of the art with the given aspect, in normalised texture coordinates.
    static Crop fillCrop(int artWidth, int artHeight, double aspect);

    struct Extent {
        double width, height;
        bool operator==(const Extent&) const = default;
    };
    Extent coverSize() const;

    // Unit vector towards a light at these angles in degrees (y grows downwards on the picture).
    static std::array<double, 3> light(double azimuth, double elevation);

    bool operator==(const PaintCanvas&) const = default;
};

}  // namespace tolvin
