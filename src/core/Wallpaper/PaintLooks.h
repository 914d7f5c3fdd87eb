#pragma once
// The fixed looks of the three compute-pass paint styles (swirl, watercolour, holographic chrome):
// their parameters, the canvas each paints on, the 32-entry style block that turns the look and
// a canvas into pixels, and the uniform record every pass of the style receives. Pure values; the
// GPU half is in app/Wallpaper/PaintStyles.h.
//
//   const auto canvas = SwirlPaintLook::standard.canvas(3024, 1964, OilPaintFraming::coverSquare);
//   auto record = SwirlPaintLook::standard.uniforms(canvas, seed, grain, art.width, art.height);
#include <array>
#include <cstdint>
#include <vector>

#include "core/App/InitialValues.h"
#include "core/Wallpaper/PaintCanvas.h"

namespace tolvin {

using PaintRecord = std::array<float, PaintCanvas::uniformCount>;

struct SwirlPaintLook {
    using I = InitialValues::SwirlPaintLook;
    double strokeWidth = I::strokeWidth;    // of the output height
    double broadWidth = I::broadWidth;      // of the stroke width
    double fineWidth = I::fineWidth;        // of the stroke width
    double aspect = I::aspect;
    double eddy = I::eddy;                  // of the paint height
    double curl = I::curl;
    double structure = I::structure;
    double drift = I::drift;
    double tensorSigma = I::tensorSigma;    // of the paint height
    double jitter = I::jitter;
    double hueJitter = I::hueJitter;
    double chroma = I::chroma;
    double impasto = I::impasto;
    double bristle = I::bristle;            // of the output height
    double lightAzimuth = I::lightAzimuth;  // degrees
    double lightElevation = I::lightElevation;
    double ambient = I::ambient;
    double gloss = I::gloss;
    double ground = I::ground;
    double richness = I::richness;
    double broken = I::broken;
    double canvasPeriod = I::canvasPeriod;  // of the output height
    double canvasDepth = I::canvasDepth;
    double vignette = I::vignette;
    int maxPaintHeight = int(I::maxPaintHeight);

    static const SwirlPaintLook standard;

    // The cover square spans the paint area's shorter side (inset 1).
    PaintCanvas canvas(int width, int height, OilPaintFraming framing) const;
    std::vector<double> style(const PaintCanvas& canvas) const;  // 32 entries
    PaintRecord uniforms(const PaintCanvas& canvas, std::uint32_t seed, double grain, int artWidth, int artHeight) const;
    bool operator==(const SwirlPaintLook&) const = default;
};

struct WatercolourLook {
    using I = InitialValues::WatercolourLook;
    double smoothing = I::smoothing;  // of the paint height
    double smoothingRange = I::smoothingRange;
    double levels = I::levels;
    double stepSoftness = I::stepSoftness;
    double blur = I::blur;  // of the paint height
    double edgeDarkening = I::edgeDarkening;
    double bleed = I::bleed;          // of the output height
    double wetScale = I::wetScale;    // of the output height
    double turbulence = I::turbulence;
    double granulation = I::granulation;
    double paperScale = I::paperScale;  // of the output height
    double paperDepth = I::paperDepth;
    double fibre = I::fibre;
    std::vector<double> paperColour{I::paperColour.begin(), I::paperColour.end()};  // red, green, blue
    double highlight = I::highlight;
    double density = I::density;
    double maxDensity = I::maxDensity;
    double chroma = I::chroma;
    double bloom = I::bloom;
    double pencil = I::pencil;
    double lineThreshold = I::lineThreshold;
    double wobble = I::wobble;  // of the output height
    double reach = I::reach;
    double inset = I::inset;  // the cover square against the paint area's shorter side
    double lift = I::lift;
    double lightAzimuth = I::lightAzimuth;  // degrees
    double lightElevation = I::lightElevation;
    double vignette = I::vignette;
    int maxPaintHeight = int(I::maxPaintHeight);

    static const WatercolourLook standard;

    PaintCanvas canvas(int width, int height, OilPaintFraming framing) const;
    // The paper colour as three components: missing ones are 1, extra ones ignored.
    std::array<double, 3> paper() const;
    std::vector<double> style(const PaintCanvas& canvas) const;
    PaintRecord uniforms(const PaintCanvas& canvas, std::uint32_t seed, double grain, int artWidth, int artHeight) const;
    bool operator==(const WatercolourLook&) const = default;
};

struct ChromeLook {
    using I = InitialValues::ChromeLook;
    double relief = I::relief;  // of the output height
    double terraces = I::terraces;
    double terraceMix = I::terraceMix;
    double bulge = I::bulge;
    double bevel = I::bevel;  // of the paint height
    double filmBase = I::filmBase;
    double filmRange = I::filmRange;
    double filmFrequency = I::filmFrequency;
    double iridescence = I::iridescence;
    double tint = I::tint;
    double legibility = I::legibility;
    double exposure = I::exposure;
    double camera = I::camera;  // of the output height
    double softbox = I::softbox;
    double strips = I::strips;
    double horizon = I::horizon;
    double liquid = I::liquid;
    double cavity = I::cavity;
    double colourLevel = I::colourLevel;
    double warmth = I::warmth;
    double vignette = I::vignette;
    int maxPaintHeight = int(I::maxPaintHeight);

    static const ChromeLook standard;

    PaintCanvas canvas(int width, int height, OilPaintFraming framing) const;
    std::vector<double> style(const PaintCanvas& canvas) const;
    PaintRecord uniforms(const PaintCanvas& canvas, std::uint32_t seed, double grain, int artWidth, int artHeight) const;
    bool operator==(const ChromeLook&) const = default;
};

}  // namespace tolvin
