#pragma once
// A few distinct, characteristic colours of a cover from its colour samples.
#include <vector>

#include "core/Lock/PaletteColor.h"

namespace tolvin::WallpaperPalette {

// Exactly `count` colours (none for a count of 0 or less): a ramp of greys without samples;
// otherwise the best-scoring 6×6×6 bins at least 0.2 apart, then lighter and darker variations.
// Bins of equal score are taken by bin number, so a cover always gives the same colours.
std::vector<PaletteColor> colours(const std::vector<PaletteColor>& samples, int count);

}  // namespace tolvin::WallpaperPalette
