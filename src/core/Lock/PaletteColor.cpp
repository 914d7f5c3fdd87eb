/*
 * Parses, converts, compares and prints sRGB colours, and derives the flat tone from a palette.
 * The three-argument constructor clamps its components and turns NaN into 0, so colours built by
 * mixed, fromHSV and fromHex start in range. Luminance is taken from linearised components, while
 * mixing works on the encoded ones. keepingHue and fallbackTone search in small steps, measuring
 * luminance again after each one.
 */
#include "core/Lock/PaletteColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/Lock/CoverPalette.h"

namespace tolvin {

namespace {
double clamp01(double v) {
    if (!(v > 0)) return 0;  // also NaN
    return v > 1 ? 1 : v;
}
double linearised(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Spaces of every width and the tab, as UTF-8; line breaks are not among them.
constexpr std::string_view kSpaces[] = {" ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                        "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                        "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
std::size_t leadingSpace(std::string_view text) {
    for (std::string_view s : kSpaces)
        if (text.substr(0, s.size()) == s) return s.size();
    return 0;
}
// The size test must come first: the subtraction is unsigned, so a text shorter than the space
// would wrap round and make substr throw. The 0 for no match is what ends the trimming loop in
// fromHex.
std::size_t trailingSpace(std::string_view text) {
    for (std::string_view s : kSpaces)
        if (text.size() >= s.size() && text.substr(text.size() - s.size()) == s) return s.size();
    return 0;
}
const PaletteColor kLift{0.44, 0.447, 0.475};  // slate mixed 30 % toward white
}  // namespace

const PaletteColor PaletteColor::white{1, 1, 1};
const PaletteColor PaletteColor::black{0, 0, 0};
const PaletteColor PaletteColor::slate{0.2, 0.21, 0.25};

PaletteColor::PaletteColor(double r_, double g_, double b_) : r(clamp01(r_)), g(clamp01(g_)), b(clamp01(b_)) {}

std::optional<PaletteColor> PaletteColor::fromHex(std::string_view text) {
    while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    // One '#' is dropped after the outer spaces, so a space behind it is not trimmed and makes the
    // text fail. "#336699" leaves six digits, value 0x336699, and the components 0.2, 0.4 and 0.6.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + unsigned(d);
    }
    return PaletteColor(((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0);
}

double PaletteColor::luminance() const {
    return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b);
}

double PaletteColor::saturation() const {
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    return mx == 0 ? 0 : (mx - mn) / mx;
}

PaletteColor::HSV PaletteColor::hsv() const {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    if (d == 0 || mx == 0) return {0, 0, mx};
    // The largest component picks the third of the colour circle, and the division by 6 below
    // brings it to 0...1. Red with more blue than green comes out negative and is wrapped: (1, 0,
    // 0.5) gives -0.5, then -0.083, then 0.917.
    double h = r == mx ? (g - b) / d : g == mx ? (b - r) / d + 2 : (r - g) / d + 4;
    h /= 6;
    if (h < 0) h += 1;
    return {h, d / mx, mx};
}

PaletteColor PaletteColor::fromHSV(double hue, double saturation, double value) {
    double h = std::isfinite(hue) ? hue - std::floor(hue) : 0;
    const double s = clamp01(saturation), v = clamp01(value);
    const double h6 = h * 6;
    // A tiny negative hue can round to exactly 1 when wrapped, which makes h6 equal 6; the modulo
    // sends it back to sector 0. Hue 0.5 at full saturation and value is sector 3 with f 0, giving
    // (0, 1, 1).
    const int i = int(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

// At saturation 0 the colour is white, the brightest there is, so the search ends there even when
// the limit is out of reach. A grey starts at that point and returns white at once.
PaletteColor PaletteColor::keepingHue(double saturation, LuminanceAtLeast limit) const {
    const HSV c = hsv();
    double sat = std::min(std::isnan(saturation) ? 0.0 : saturation, c.s);
    for (;;) {
        PaletteColor k = fromHSV(c.h, sat, 1);
        if (k.luminance() >= limit.value || sat <= 0) return k;
        sat = std::max(sat - 0.01, 0.0);
    }
}

PaletteColor PaletteColor::keepingHue(double saturation, LuminanceAtMost limit) const {
    const HSV c = hsv();
    const bool black = r == 0 && g == 0 && b == 0;
    // A near-grey keeps its own saturation because its hue rests on tiny differences, and raising
    // it would paint a tint the colour barely has. Other colours are raised to the wanted
    // saturation but never lowered.
    const double sat = black || c.s < 0.1 ? c.s : std::max(c.s, std::isnan(saturation) ? 0.0 : saturation);
    double val = c.v;
    for (;;) {
        PaletteColor k = fromHSV(c.h, sat, val);
        if (k.luminance() <= limit.value || val <= 0) return k;
        val = std::max(val - 0.01, 0.0);
    }
}

double PaletteColor::contrast(const PaletteColor& a, const PaletteColor& c) {
    double la = a.luminance(), lc = c.luminance();
    double hi = std::max(la, lc), lo = std::min(la, lc);
    // Runs from 1 for equal luminances to 21 for white against black (1.05 / 0.05), whichever
    // colour comes first.
    return (hi + 0.05) / (lo + 0.05);
}

PaletteColor PaletteColor::mixed(const PaletteColor& o, double t) const {
    t = clamp01(t);
    return PaletteColor(r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t);
}

std::string PaletteColor::hex() const {
    // The fields are public and may have been set outside 0...1, so they are limited again here.
    // That keeps each byte at two digits, and the text with its terminator fills the 8 characters
    // of buf exactly.
    auto byte = [](double c) {
        if (!(c > 0)) return 0;
        return int(std::round(std::min(c, 1.0) * 255));
    };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(r), byte(g), byte(b));
    return buf;
}

std::string PaletteColor::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgb(%.3f, %.3f, %.3f)", r, g, b);
    return buf;
}

PaletteColor PaletteColor::fallbackTone(const std::optional<CoverPalette>& after) {
    if (!after) return slate;
    PaletteColor tone = after->base.mixed(after->accent, 0.35);
    for (int i = 0; i < 40 && tone.luminance() < toneRangeLower; ++i) {
        // Brightening heads for the accent while that is the lighter of the two, which keeps the
        // cover's hue, and for the slate-grey lift otherwise. A tone still too dark after 40
        // steps, as with a very dark accent it can only approach, becomes slate.
        const PaletteColor& target = tone.luminance() < after->accent.luminance() ? after->accent : kLift;
        tone = tone.mixed(target, 0.1);
    }
    if (tone.luminance() < toneRangeLower) return slate;
    // Each step keeps 92 % of every component. White needs eight steps, reaching about 0.51 per
    // component and a luminance near 0.23.
    for (int i = 0; i < 40 && tone.luminance() > toneRangeUpper; ++i) tone = tone.mixed(black, 0.08);
    return tone;
}

std::size_t PaletteColorHash::operator()(const PaletteColor& c) const {
    std::hash<double> h;
    std::size_t v = h(c.r);
    // Multiplying before each XOR makes the order of the components count, so equal components do
    // not simply cancel out.
    v = v * 1000003u ^ h(c.g);
    v = v * 1000003u ^ h(c.b);
    return v;
}

}  // namespace tolvin
