#pragma once
// A card's colours from its cover's samples: the background gradient, the veil over the
// blurred cover (aura), the lyric and secondary text colours, and an accent. Text colours are
// pushed towards black or white until they reach a contrast target on what they are read on.
#include <utility>
#include <vector>

#include "core/Extras/LyricCard.h"
#include "core/Lock/PaletteColor.h"

namespace tolvin {

struct LyricCardColors {
    PaletteColor backgroundTop;
    PaletteColor backgroundBottom;
    PaletteColor veil;
    double veilOpacity = 0;
    PaletteColor text;
    PaletteColor secondaryText;
    PaletteColor accent;
    double textContrast = 21;
    double secondaryContrast = 21;

    static constexpr double minimumContrast = 4.5;

    LyricCardColors() = default;
    // No samples stand for a cover of one dark slate colour.
    LyricCardColors(LyricCardStyle style, const std::vector<PaletteColor>& samples);

    // The colour moved towards `target` in steps of 5 % until it reads at `minimum` on the
    // darker and lighter ends of the backgrounds (about 5 % of outliers skipped at each), and
    // the contrast it reached there. No backgrounds: the colour unchanged, 21.
    static std::pair<PaletteColor, double> ensure(const PaletteColor& color, const std::vector<PaletteColor>& backgrounds,
                                                  double minimum, const PaletteColor& target);

    // Dark (ink-like) text: the card is drawn in the light colour scheme.
    bool isDarkText() const { return text.luminance() < 0.2; }

    bool operator==(const LyricCardColors&) const = default;
};

}  // namespace tolvin
