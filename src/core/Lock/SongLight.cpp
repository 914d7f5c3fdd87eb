/*
 * Measures how colourful a palette's accent is, makes a nearly grey version of a colour, and
 * blends the two kinds of light. The weight from colourfulness is in the 0...1 range that blend
 * expects.
 */
#include "core/Lock/SongLight.h"

#include <algorithm>
#include <cmath>

#include "core/Lock/FlowGradient.h"

namespace tolvin::SongLight {

double colourfulness(const CoverPalette& palette) {
    const double k = FlowGradient::Lab(palette.accent).chroma();
    const double x = std::clamp((k - greyChroma) / (colourfulChroma - greyChroma), 0.0, 1.0);
    // The smoothstep curve is flat at both ends: chroma 0.045 gives x 0.25 and a weight of about
    // 0.16.
    return x * x * (3 - 2 * x);
}

PaletteColor neutral(const PaletteColor& colour, double lightness) {
    FlowGradient::Lab lab(colour);
    const double k = lab.chroma();
    if (k > 0.0005) {
        // Scaling a and b by one factor keeps the hue: chroma 0.1 is multiplied by 0.2, while 0.01
        // is left alone.
        const double f = std::min(k, faintChroma) / k;
        lab.a *= f;
        lab.b *= f;
    } else {
        lab.a = lab.b = 0;
    }
    lab.L = std::isfinite(lightness) ? lightness : lab.L;
    return lab.colour();
}

PaletteColor blend(const PaletteColor& neutral, const std::optional<PaletteColor>& colourful, double colourfulness) {
    if (!colourful || !(colourfulness > 0)) return neutral;
    if (colourfulness >= 1) return *colourful;
    return FlowGradient::Lab(neutral).mixed(FlowGradient::Lab(*colourful), colourfulness).colour();
}

}  // namespace tolvin::SongLight
