/*
 * Turns colours from hex text, HSB and packed bytes into straight-alpha components and back, and
 * mixes, compares and measures them. Conversions out of a colour (HSB, premultiplied, luminance)
 * pass through clamped() first, so components may lie outside 0...1 until then, while mix and
 * isClose work on them as stored. The byte forms go through the premultiplied ones, which divide
 * or multiply by alpha.
 */
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// NaN needs its own test: std::clamp would hand it back, and lround in to8 has no defined result
// for it.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
std::uint8_t to8(double v) { return std::uint8_t(std::lround(clamp01(v) * 255.0)); }
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

std::optional<Color> Color::parseHex(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    // An even length also keeps t[i + 1] below in range.
    if (t.size() != 6 && t.size() != 8) return std::nullopt;
    // Alpha starts at 255, so six digits give an opaque colour: "FF8000" becomes 255, 128, 0, 255.
    std::uint8_t v[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < t.size(); i += 2) {
        int hi = hexDigit(t[i]), lo = hexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i / 2] = std::uint8_t(hi * 16 + lo);
    }
    return rgba8(v[0], v[1], v[2], v[3]);
}

Color Color::hsb(double h, double s, double v, double alpha) {
    // Hue wraps instead of clamping: 1.25 and -0.75 both become 0.25.
    h = std::isfinite(h) ? h - std::floor(h) : 0;
    s = clamp01(s);
    v = clamp01(v);
    double hh = h * 6;
    // A tiny negative hue can round to exactly 1 above, making hh 6; the remainder brings it back
    // to sector 0, red.
    int i = int(hh) % 6;
    double f = hh - std::floor(hh);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

Color::HSB Color::hsbComponents() const {
    Color c = clamped();
    double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
    HSB out;
    out.brightness = mx;
    out.saturation = mx > 0 ? d / mx : 0;
    if (d > 0) {
        double h;
        if (mx == c.r) h = (c.g - c.b) / d;
        else if (mx == c.g) h = 2 + (c.b - c.r) / d;
        else h = 4 + (c.r - c.g) / d;
        h /= 6;
        // Magenta (1, 0, 1) takes the red branch with -1, so -1/6 wraps to 5/6.
        out.hue = h < 0 ? h + 1 : h;
    }
    return out;
}

Color Color::clamped() const { return {clamp01(r), clamp01(g), clamp01(b), clamp01(a)}; }

PremultipliedColor Color::premultiplied() const {
    Color c = clamped();
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

Color Color::fromPremultiplied(const PremultipliedColor& p) {
    // Written as a negation so that a NaN alpha also ends here, before the division.
    if (!(p.a > 0)) return clear();
    return Color(p.r / p.a, p.g / p.a, p.b / p.a, p.a).clamped();
}

Color Color::mix(const Color& o, double t) const {
    t = clamp01(t);
    return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
}

double Color::relativeLuminance() const {
    Color c = clamped();
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Low alpha loses colour precision: 0.5 at alpha 0.01 is stored as 1 and 3, and reads back as 1/3.
void Color::toPremultipliedRGBA8(std::uint8_t out[4]) const {
    PremultipliedColor p = premultiplied();
    out[0] = to8(p.r);
    out[1] = to8(p.g);
    out[2] = to8(p.b);
    out[3] = to8(p.a);
}

Color Color::fromPremultipliedRGBA8(const std::uint8_t in[4]) {
    return fromPremultiplied({in[0] / 255.0, in[1] / 255.0, in[2] / 255.0, in[3] / 255.0});
}

// A NaN component makes this false, even against the same colour.
bool Color::isClose(const Color& o, double tol) const {
    return std::abs(r - o.r) <= tol && std::abs(g - o.g) <= tol && std::abs(b - o.b) <= tol &&
           std::abs(a - o.a) <= tol;
}

}  // namespace platform
