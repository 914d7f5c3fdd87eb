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

    struct HSV {
        double h = 0, s = 0, v = 0;
    };
    // Limits for keepingHue: the luminance to reach from below or from above.
    struct LuminanceAtLeast {
        double value = 0;
    };
    struct LuminanceAtMost {
        double value = 0;
    };

    PaletteColor() = default;
    // Each component clamped into 0...1.
    PaletteColor(double r, double g, double b);
    // "#RRGGBB" or "RRGGBB", surrounding spaces (of any width) and tabs ignored; anything else gives none.
    static std::optional<PaletteColor> fromHex(std::string_view text);
    // The hue wrapped into 0...1, saturation and value clamped to it.
    static PaletteColor fromHSV(double hue, double saturation, double value);

    static const PaletteColor white;
    static const PaletteColor black;
    static const PaletteColor slate;
    static constexpr double toneRangeLower = 0.03;
    static constexpr double toneRangeUpper = 0.25;

    double luminance() const;
    double saturation() const;
    // Hue, saturation and value, each 0...1; a grey has hue 0.
    HSV hsv() const;
    // This hue at value 1 and at most `saturation` (and at most its own), desaturated in
    // steps of 0.01 until its luminance reaches the limit.
    PaletteColor keepingHue(double saturation, LuminanceAtLeast limit) const;
    // This hue at `saturation` (a near-grey keeps its own), darkened in steps of 0.01 until
    // its luminance is down to the limit.
    PaletteColor keepingHue(double saturation, LuminanceAtMost limit) const;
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
