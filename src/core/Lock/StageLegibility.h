#pragma once
// Readable text on the lock stage without a fixed dark panel: for a set of background samples,
// light text with the least darkening (scrim) of the background, or the dark ink with the least
// lightening (veil), that reaches 4.5:1. StageShades holds the answers for the clock, the hint
// and the card, and the colours behind the glass card.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/Lock/LockGlassBackdrop.h"
#include "core/Lock/PaletteColor.h"

namespace tolvin {

struct TextShade {
    bool light = true;
    PaletteColor colour = PaletteColor::white;
    double scrim = 0;  // background darkened behind light text, 0...0.8
    double veil = 0;   // background lightened behind dark text, 0...0.8
    double contrast = 21;

    // "light scrim=0.10 veil=0.00 contrast=4.76"
    std::string description() const;
    bool operator==(const TextShade&) const = default;
};

namespace StageLegibility {
inline constexpr double minimum = 4.5;
inline constexpr double preferredScrim = 0.35;
inline constexpr double maximumScrim = 0.8;
inline constexpr double maximumVeil = 0.8;
extern const PaletteColor ink;

// The worse contrast of the colour against the samples' 5 % and 95 % luminances; 21 for none.
double worst(const PaletteColor& colour, std::span<const PaletteColor> samples);
// From `from` towards `target` in tenths until 4.5:1 is reached or the target itself.
std::pair<PaletteColor, double> towards(const PaletteColor& target, const PaletteColor& from,
                                        std::span<const PaletteColor> samples);
TextShade lightShade(std::span<const PaletteColor> samples, const PaletteColor& tint, double base);
TextShade darkShade(std::span<const PaletteColor> samples, double base);
TextShade shade(std::span<const PaletteColor> behind, const PaletteColor& tint, double lightBase, double darkBase);
// Neither scrim nor veil: the tint lightened towards white, or the ink.
TextShade plainShade(std::span<const PaletteColor> behind, const PaletteColor& tint);
// The cover samples laid at `opacity` over the background samples (taken cyclically unless the
// lengths match); no background gives the cover unchanged.
std::vector<PaletteColor> composite(std::span<const PaletteColor> cover, double opacity, std::span<const PaletteColor> over);
}  // namespace StageLegibility

struct StageShades {
    // Half-open ranges of rows and columns of a 24 x 24 grid stored row by row.
    struct Region {
        int rowStart, rowEnd, columnStart, columnEnd;
    };
    static constexpr double coverOpacity = 0.72;
    static constexpr double cardGlassScrim = 0.26;
    static constexpr double cardGlassVeil = 0.34;
    static constexpr Region clockRegion{4, 10, 4, 20};
    static constexpr Region hintRegion{16, 21, 6, 18};
    static constexpr Region cardRegion{9, 16, 5, 19};

    TextShade clock;
    TextShade hint;
    TextShade card;
    LockGlassBackdrop cardBackdrop;

    StageShades() = default;
    StageShades(std::span<const PaletteColor> cover, std::span<const PaletteColor> wallpaper, const PaletteColor& tint);

    // The region's cells of a 576-sample grid; any other length is returned unchanged.
    static std::vector<PaletteColor> cells(std::span<const PaletteColor> samples, Region region);

    // "clock=... hint=... card=..."
    std::string description() const;
    bool operator==(const StageShades&) const = default;
};

}  // namespace tolvin
