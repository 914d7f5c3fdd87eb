#pragma once
// A light made from a cover's colours that is colourful only when the cover is: a grey cover
// gives a neutral light, a vivid one its accent.
#include <optional>

#include "core/Lock/CoverPalette.h"
#include "core/Lock/PaletteColor.h"

namespace tolvin::SongLight {

// OKLab chroma
inline constexpr double greyChroma = 0.03;
inline constexpr double colourfulChroma = 0.09;
inline constexpr double faintChroma = 0.02;

// 0 for an accent of chroma 0.03 or less, 1 from 0.09, smooth between.
double colourfulness(const CoverPalette& palette);
// The colour's hue kept faintly (chroma at most 0.02) at the given OKLab lightness.
PaletteColor neutral(const PaletteColor& colour, double lightness);
PaletteColor blend(const PaletteColor& neutral, const std::optional<PaletteColor>& colourful, double colourfulness);

}  // namespace tolvin::SongLight
