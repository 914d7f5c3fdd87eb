#pragma once
// Colour as sRGB-encoded components in 0...1 with straight (not premultiplied) alpha.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Premultiplied form, what the canvas and images store.
struct PremultipliedColor {
    double r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const PremultipliedColor&) const = default;
};

struct Color {
    // Components r, g, b, a (named colours below are static functions).
    double r = 0, g = 0, b = 0, a = 1;

    constexpr Color() = default;
    constexpr Color(double r_, double g_, double b_, double a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    static constexpr Color white(double w, double alpha = 1) { return {w, w, w, alpha}; }
    // 0xRRGGBB
    static constexpr Color hex(std::uint32_t rgb, double alpha = 1) {
        return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha};
    }
    static constexpr Color rgba8(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8, std::uint8_t a8 = 255) {
        return {r8 / 255.0, g8 / 255.0, b8 / 255.0, a8 / 255.0};
    }
    // "#RRGGBB", "RRGGBB" or "#RRGGBBAA"; anything else gives no colour.
    static std::optional<Color> parseHex(std::string_view text);
    // Hue, saturation, brightness in 0...1.
    static Color hsb(double hue, double saturation, double brightness, double alpha = 1);

    struct HSB {
        double hue = 0, saturation = 0, brightness = 0;  // 0...1; hue 0 for greys
    };
    // HSV of the clamped sRGB components.
    HSB hsbComponents() const;

    // Same colour with its alpha multiplied by `o` (the `.opacity()` modifier).
    constexpr Color opacity(double o) const { return {r, g, b, a * o}; }
    // Components clamped to 0...1, NaN read as 0.
    Color clamped() const;
    PremultipliedColor premultiplied() const;
    static Color fromPremultiplied(const PremultipliedColor& p);
    // Straight-alpha mix in sRGB; t = 0 gives this, 1 gives `o`.
    Color mix(const Color& o, double t) const;
    // WCAG 2 relative luminance of the opaque colour.
    double relativeLuminance() const;
    // Packed premultiplied 8-bit RGBA bytes (rounded).
    void toPremultipliedRGBA8(std::uint8_t out[4]) const;
    static Color fromPremultipliedRGBA8(const std::uint8_t in[4]);

    constexpr bool operator==(const Color&) const = default;
    // Equal within `tolerance` on every component.
    bool isClose(const Color& o, double tolerance = 1.0 / 255) const;

    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color gray() { return hex(0x8E8E93); }
    static constexpr Color red() { return hex(0xFF3B30); }
    static constexpr Color orange() { return hex(0xFF9500); }
    static constexpr Color yellow() { return hex(0xFFCC00); }
    static constexpr Color green() { return hex(0x34C759); }
    static constexpr Color mint() { return hex(0x00C7BE); }
    static constexpr Color teal() { return hex(0x30B0C7); }
    static constexpr Color cyan() { return hex(0x32ADE6); }
    static constexpr Color blue() { return hex(0x007AFF); }
    static constexpr Color indigo() { return hex(0x5856D6); }
    static constexpr Color purple() { return hex(0xAF52DE); }
    static constexpr Color pink() { return hex(0xFF2D55); }
    static constexpr Color brown() { return hex(0xA2845E); }
};

}  // namespace platform
