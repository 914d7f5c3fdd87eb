#pragma once
// The one colour value of the core library: sRGB-encoded components in 0...1 with the
// colour maths that surfaces drawn from a cover need (WCAG luminance and contrast,
// saturation, mixing) and the flat tone shown while a cover loads.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

struct CoverPalette;

struct PaletteColor {
    double r = 0, g = 0, b = 0;

    PaletteColor() = default;
    // Each component clamped into 0...1.
    PaletteColor(double r, double g, double b);
    // "#RRGGBB" or "RRGGBB", surrounding spaces (of any width) and tabs ignored; anything else gives none.
    static std::optional<PaletteColor> fromHex(std::string_view text);

    static const PaletteColor white;
    static const PaletteColor black;
    static const PaletteColor slate;
    static constexpr double toneRangeLower = 0.03;
    static constexpr double toneRangeUpper = 0.25;

    double luminance() const;
    double saturation() const;
    static double contrast(const PaletteColor& a, const PaletteColor& c);
    PaletteColor mixed(const PaletteColor& other, double t) const;
    PaletteColor dimmed(double amount) const { return mixed(black, amount); }
    // "#RRGGBB".
    std::string hex() const;
    // "rgb(0.200, 0.210, 0.250)".
    std::string description() const;

    static PaletteColor fallbackTone(const std::optional<CoverPalette>& after);

    bool operator==(const PaletteColor& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct PaletteColorHash {
    std::size_t operator()(const PaletteColor& c) const;
};

}  // namespace tolvin
