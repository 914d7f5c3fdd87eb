#pragma once
// The oil paint style's GPU-free half: its fixed look, how a picture is framed, the plan that
// follows from an output size (working size, cover square, kernel radii, stroke widths, light,
// canvas weave, band sizes, the shaders' 40-float uniform record), the anisotropic Kuwahara
// filter's maths, and a CPU form of the filter on one channel.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/App/InitialValues.h"

namespace tolvin {

struct OilPaintLook {
    using I = InitialValues::OilPaintLook;
    double brush = I::brush;
    double backgroundBrush = I::backgroundBrush;
    double alpha = I::alpha;
    double sharpness = I::sharpness;
    double hardness = I::hardness;
    double strokeWidth = I::strokeWidth;
    double strokeAspect = I::strokeAspect;
    double strokeColour = I::strokeColour;
    double bristle = I::bristle;
    double impasto = I::impasto;
    double lightAzimuth = I::lightAzimuth;
    double lightElevation = I::lightElevation;
    double ambient = I::ambient;
    double gloss = I::gloss;
    double canvasPeriod = I::canvasPeriod;
    double canvasDepth = I::canvasDepth;
    double richness = I::richness;
    double flow = I::flow;
    double vignette = I::vignette;
    int maxPaintHeight = int(I::maxPaintHeight);

    static const OilPaintLook standard;
    bool operator==(const OilPaintLook&) const = default;
};

// A centred square of the shorter side (cover wallpapers), or the whole canvas (photos).
enum class OilPaintFraming { coverSquare, fill };
std::optional<OilPaintFraming> oilPaintFramingFromRawValue(std::string_view raw);  // exact
std::string_view rawValue(OilPaintFraming framing);

struct OilPaintPlan {
    int width = 16, height = 16;           // output, at least 16
    int paintWidth = 16, paintHeight = 16;  // working size
    double scale = 1;                       // height / paintHeight
    OilPaintFraming framing = OilPaintFraming::coverSquare;
    double coverX = 0, coverY = 0, coverSide = 16, coverAspect = 0, feather = 0;
    double radius = 0, backgroundRadius = 0, tensorSigma = 0, zeta = 0, eta = 0;
    double strokeWidth = 0, backgroundStrokeWidth = 0, bristleWidth = 0;  // output pixels
    double canvasPeriod = 0, canvasDepth = 0;                            // output pixels, depth
    std::array<double, 3> light{0, 0, 1};                                 // unit vector towards the light
    int kuwaharaRows = 8, sourceRows = 8, strokeRows = 8, outputRows = 16;
    OilPaintLook look;

    static constexpr int kuwaharaPixelsPerBand = 140000, sourcePixelsPerBand = 700000, strokePixelsPerBand = 700000,
                         outputPixelsPerBand = 2000000, sectors = 8, uniformCount = 40, rowOffsetIndex = 33,
                         blurAxisIndex = 35;

    static OilPaintPlan make(int width, int height, const OilPaintLook& look, OilPaintFraming framing);
    std::array<float, uniformCount> uniforms(std::uint32_t seed, double grain, int artWidth, int artHeight) const;

    struct Band {
        int start, count;
        bool operator==(const Band&) const = default;
    };
    static std::vector<Band> bands(int total, int rows);

    static double etaFor(double zeta, int sectors);
    struct Ellipse {
        double major, minor;
    };
    static Ellipse ellipse(double radius, double anisotropy, double alpha);
    struct Orientation {
        double angle, anisotropy;
    };
    static Orientation orientation(double e, double f, double g);
    static std::array<double, 8> sectorWeights(double x, double y, double zeta, double eta);

    // Equal in size, framing and look: the rest follows from them.
    bool operator==(const OilPaintPlan& o) const {
        return width == o.width && height == o.height && paintWidth == o.paintWidth && paintHeight == o.paintHeight &&
               framing == o.framing && look == o.look;
    }
};

namespace OilPaintReference {
// The circular form of the filter on one channel, row-major; edges repeat.
std::vector<double> kuwahara(const std::vector<double>& values, int width, int height, double radius, double sharpness,
                             double hardness);
}  // namespace OilPaintReference

}  // namespace tolvin
