/*
 * Converts each look's relative parameters into the pixel sizes and plain factors of a style
 * block, then has the canvas wrap that block in its uniform record. The path is the same for the
 * three looks: canvas fixes the sizes, style scales lengths by the output or paint height, and
 * uniforms joins the two. Pass uniforms a canvas made by the same look, because the working height
 * cap, and for watercolour the inset, are already built into it. The position of an entry in the
 * block is its meaning to the reader of the record, so entries must not be reordered.
 */
#include "core/Wallpaper/PaintLooks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin {

const SwirlPaintLook SwirlPaintLook::standard{};
// This look holds a vector, so static initialisers in other source files cannot count on it being
// filled yet.
const WatercolourLook WatercolourLook::standard{};
const ChromeLook ChromeLook::standard{};

namespace {
// A floor that a NaN does not slip under.
double atLeast(double v, double floor) { return std::isnan(v) ? floor : std::max(v, floor); }
}  // namespace

PaintCanvas SwirlPaintLook::canvas(int width, int height, OilPaintFraming framing) const {
    return PaintCanvas::make(width, height, maxPaintHeight, 1, framing);
}

std::vector<double> SwirlPaintLook::style(const PaintCanvas& c) const {
    const double H = c.height, P = c.paintHeight;
    std::vector<double> s(PaintCanvas::styleCount, 0.0);
    // The broad and fine widths below multiply this floored value, not the raw one. A strokeWidth
    // of 0.01 gives 19.64 pixels at height 1964, but at height 200 the 2 pixels are raised to 3.
    const double S = atLeast(strokeWidth * H, 3);
    s[0] = S;
    s[1] = atLeast(broadWidth * S, 4);
    s[2] = atLeast(fineWidth * S, 2);
    s[3] = aspect;
    s[4] = atLeast(eddy * P, 6);
    s[5] = curl;
    s[6] = structure;
    s[7] = drift;
    s[8] = atLeast(tensorSigma * P, 1);
    s[9] = jitter;
    s[10] = hueJitter;
    s[11] = chroma;
    s[12] = impasto;
    s[13] = atLeast(bristle * H, 0.6);
    const auto l = PaintCanvas::light(lightAzimuth, lightElevation);
    s[14] = l[0];
    s[15] = l[1];
    s[16] = l[2];
    s[17] = ambient;
    s[18] = gloss;
    s[19] = ground;
    s[20] = richness;
    s[21] = broken;
    s[23] = atLeast(canvasPeriod * H, 2);
    s[24] = canvasDepth;
    // A switch on the paint height, so a low working height cap turns it off even for a tall
    // output.
    s[25] = c.paintHeight >= 600 ? 1 : 0;
    return s;
}

PaintRecord SwirlPaintLook::uniforms(const PaintCanvas& c, std::uint32_t seed, double grain, int artWidth,
                                     int artHeight) const {
    return c.uniforms(seed, grain, artWidth, artHeight, vignette, style(c));
}

PaintCanvas WatercolourLook::canvas(int width, int height, OilPaintFraming framing) const {
    // PaintCanvas::make limits the inset to 0.3 to 1 and uses it only for the square framing.
    return PaintCanvas::make(width, height, maxPaintHeight, inset, framing);
}

std::array<double, 3> WatercolourLook::paper() const {
    std::array<double, 3> rgb{1, 1, 1};
    for (std::size_t i = 0; i < std::min<std::size_t>(paperColour.size(), 3); ++i) rgb[i] = paperColour[i];
    return rgb;
}

std::vector<double> WatercolourLook::style(const PaintCanvas& c) const {
    const double H = c.height, P = c.paintHeight;
    std::vector<double> s(PaintCanvas::styleCount, 0.0);
    s[0] = atLeast(smoothing * P, 0.8);
    s[1] = smoothingRange;
    s[2] = atLeast(levels, 2);
    // The inner floor is there for NaN, which std::clamp alone would let through.
    s[3] = std::clamp(atLeast(stepSoftness, 0.01), 0.01, 0.5);
    // Tied to the paint height, while bleed, wetScale, paperScale and wobble follow the output
    // height.
    s[4] = atLeast(blur * P, 0.8);
    s[5] = edgeDarkening;
    s[6] = bleed * H;
    s[7] = atLeast(wetScale * H, 8);
    s[8] = turbulence;
    s[9] = granulation;
    s[10] = atLeast(paperScale * H, 1.5);
    s[11] = paperDepth;
    s[12] = highlight;
    s[13] = density;
    s[14] = maxDensity;
    s[15] = chroma;
    s[16] = bloom;
    s[17] = pencil;
    s[18] = lineThreshold;
    s[19] = reach;
    const auto rgb = paper();
    s[20] = rgb[0];
    s[21] = rgb[1];
    s[22] = rgb[2];
    const auto l = PaintCanvas::light(lightAzimuth, lightElevation);
    s[23] = l[0];
    s[24] = l[1];
    s[25] = l[2];
    s[26] = fibre;
    s[27] = wobble * H;
    s[28] = lift;
    return s;
}

PaintRecord WatercolourLook::uniforms(const PaintCanvas& c, std::uint32_t seed, double grain, int artWidth,
                                      int artHeight) const {
    return c.uniforms(seed, grain, artWidth, artHeight, vignette, style(c));
}

PaintCanvas ChromeLook::canvas(int width, int height, OilPaintFraming framing) const {
    return PaintCanvas::make(width, height, maxPaintHeight, 1, framing);
}

std::vector<double> ChromeLook::style(const PaintCanvas& c) const {
    const double H = c.height, P = c.paintHeight;
    std::vector<double> s(PaintCanvas::styleCount, 0.0);
    // Relief and camera have no floor, so a zero stays zero; only terraces and bevel are held
    // above a minimum.
    s[0] = relief * H;
    s[1] = atLeast(terraces, 2);
    s[2] = terraceMix;
    s[3] = bulge;
    s[4] = atLeast(bevel * P, 0.6);
    s[5] = filmBase;
    s[6] = filmRange;
    s[7] = iridescence;
    s[8] = tint;
    s[9] = legibility;
    s[10] = exposure;
    s[11] = camera * H;
    s[12] = softbox;
    s[13] = strips;
    s[14] = horizon;
    s[15] = liquid;
    s[16] = filmFrequency;
    s[17] = cavity;
    s[18] = colourLevel;
    s[19] = warmth;
    return s;
}

PaintRecord ChromeLook::uniforms(const PaintCanvas& c, std::uint32_t seed, double grain, int artWidth,
                                 int artHeight) const {
    return c.uniforms(seed, grain, artWidth, artHeight, vignette, style(c));
}

}  // namespace tolvin
