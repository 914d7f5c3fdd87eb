#pragma once
// The handful of colours a surface needs from a cover's samples: base, accent, secondary,
// and a text colour that stays readable over the text region with the black veil it needs.
#include <optional>
#include <utility>
#include <vector>

#include "core/Lock/PaletteColor.h"

namespace tolvin {

struct TextShade;

struct CoverPalette {
    PaletteColor base;
    PaletteColor accent;
    PaletteColor secondary;
    PaletteColor text;
    double textContrast = 21;
    double textScrim = 0;

    static constexpr double minimumContrast = 4.5;
    static constexpr double maximumScrim = 0.8;

    // Field by field, for callers that replace the text colours of a palette.
    CoverPalette(PaletteColor base, PaletteColor accent, PaletteColor secondary, PaletteColor text,
                 double textContrast, double textScrim)
        : base(base), accent(accent), secondary(secondary), text(text), textContrast(textContrast),
          textScrim(textScrim) {}
    // An empty or absent text region means the whole cover; the scrim is clamped to 0...0.8.
    CoverPalette(const std::vector<PaletteColor>& samples, const std::optional<std::vector<PaletteColor>>& textRegion,
                 double scrim);

    static const CoverPalette& neutral();
    // Text colour and the worst contrast it reaches against the region's two ends.
    static std::pair<PaletteColor, double> readable(const PaletteColor& tint, const std::vector<PaletteColor>& region,
                                                    double minimum);
    static PaletteColor mean(const std::vector<PaletteColor>& colours);
    // The samples whose largest channel exceeds 0.2, most vivid first (saturation times
    // luminance plus a half; ties keep their order).
    static std::vector<PaletteColor> vivid(const std::vector<PaletteColor>& samples);
    // `base` and `accent` of the palette of these samples, without its text colours.
    static std::pair<PaletteColor, PaletteColor> baseAndAccent(const std::vector<PaletteColor>& samples);
    // The same palette with the shade's text colour, contrast and scrim.
    CoverPalette withText(const TextShade& shade) const;
    static double hue(const PaletteColor& colour);

    bool operator==(const CoverPalette&) const = default;
};

}  // namespace tolvin
