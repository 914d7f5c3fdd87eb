#include "core/Glow/GlowLook.h"

#include <algorithm>
#include <cmath>

#include "core/Glow/RunnerMotion.h"

namespace tolvin {

namespace {
double lookClamp(double x) { return std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0); }
std::array<float, 4> lookOpaque(const PaletteColor& c) { return {float(c.r), float(c.g), float(c.b), 1.0f}; }
}  // namespace

GlowUniforms glowUniforms(const GlowLook& look, const GlowScreenShape& shape) {
    const float s = float(shape.scale);
    const float W = float(shape.size.width) * s;
    const float H = float(shape.size.height) * s;
    const float notchW = float(shape.notch.width) * s;
    const float notchH = float(shape.notch.height) * s;

    float band = float(29 * look.thickness + 5);
    band = band * 1.5f * 1.35f * 3.4f * s;
    if (look.style == GlowStyle::corners) band = std::max(band, 0.42f * std::min(W, H));

    GlowUniforms u;
    u.colorA = lookOpaque(look.first);
    u.colorB = lookOpaque(look.second);
    u.size = {W, H};
    u.notch = {notchW, notchH};
    u.scale = s;
    u.cornerRadius = float(shape.cornerRadius) * s;
    u.time = float(std::fmod(look.time, 3600.0));
    u.diduv = float(look.diduv);
    u.level = float(look.level);
    u.presence = float(look.presence);
    u.thickness = float(look.thickness);
    u.brightness = float(look.brightness);
    u.motion = float(look.motion);
    u.style = glowstyle::shaderIndex(look.style);
    u.band = band;
    u.topBand = notchH + band;

    if (look.style == GlowStyle::runner) {
        const float perimeter = (W + H) * 2;
        const double swell = lookClamp(look.swell);
        const double level = lookClamp(look.level);
        const float lineWidth = std::min(band, 0.45f * std::min(W, H));
        const double frac = look.runner - std::floor(look.runner);
        u.runner = {float(std::isfinite(frac) ? frac * perimeter : 0.0), perimeter, lineWidth,
                    float(RunnerMotion::energy(level, swell))};
        u.runner2 = {float(RunnerMotion::tailShare * perimeter),
                     float(shape.scale * (26 * look.thickness + 34) * (1 + 0.22 * swell)), 0.04f, float(swell)};
    }
    return u;
}

namespace {

struct GlowLight {
    double strength, width, white, phase;
};

// What the shader works out of a record for the pixels' light, as it does.
GlowLight glowLight(const GlowUniforms& u) {
    const double pulse = std::clamp(double(u.diduv), 0.0, 1.5), level = std::clamp(double(u.level), 0.0, 1.0);
    const double motion = std::clamp(double(u.motion), 0.0, 1.0), t = u.time;
    GlowLight l;
    l.strength = double(u.brightness) * std::min(double(u.presence), 1.0) * (0.62 + 0.38 * pulse + 0.2 * level);
    if (!(u.presence > 0)) l.strength = 0;
    l.width = u.band * (u.style == 0 ? 0.72 + 0.28 * std::min(pulse, 1.0) : 0.8 + 0.2 * std::min(pulse, 1.0));
    l.white = 0.2 * std::min(pulse, 1.0);
    l.phase = u.style == 0 ? t * (0.3 + 0.6 * motion) : u.style == 1 ? t * (0.25 + 0.5 * motion) : t * (0.2 + 0.5 * motion);
    return l;
}

double largest(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    double most = 0;
    for (std::size_t i = 0; i < 3; ++i) most = std::max(most, std::abs(double(a[i]) - double(b[i])));
    return most;
}

}  // namespace

double glowLightChange(const GlowUniforms& a, const GlowUniforms& b) {
    // Only the light's strength, depth, white and colours are bounded; anything else is a new picture.
    const bool sameFrame = a.size == b.size && a.notch == b.notch && a.scale == b.scale &&
                           a.cornerRadius == b.cornerRadius && a.thickness == b.thickness &&
                           a.brightness == b.brightness && a.motion == b.motion && a.style == b.style &&
                           a.band == b.band && a.topBand == b.topBand && a.bottom == b.bottom &&
                           a.keepOut == b.keepOut && a.backdrop == b.backdrop;
    if (!sameFrame || (a.style != 0 && a.style != 1 && a.style != 2)) return a == b ? 0 : 1;
    if (a == b) return 0;
    // Going dark or lighting up is always drawn: the surface then knows it shows nothing.
    if ((a.presence > 0) != (b.presence > 0)) return 1;
    const GlowLight x = glowLight(a), y = glowLight(b);
    // Each edge's fall (1 - d / w)^3 (0.55 + 0.45 (1 - d / w)) moves by at most 0.42 of the width's
    // relative change; the edges style adds up to four of them and its rim 0.3 e^(-d / 0.05w) 0.37
    // of it. Its light reaches 1.3 at most, the others' 1.
    const double widthShare = std::abs(x.width - y.width) / std::max(std::min(x.width, y.width), 1e-3);
    const double amountChange = (a.style == 2 ? 4 * 0.42 + 0.3 / M_E : 0.42) * widthShare;
    const double most = a.style == 2 ? 1.3 : 1.0;
    const double strength = std::max(x.strength, y.strength);
    const double alphaChange = std::abs(x.strength - y.strength) * most + strength * amountChange;
    // The colours' mix: a sine of the phase with a swing of 0.5 (0.15 for the corners).
    const double swing = a.style == 1 ? 0.15 : 0.5;
    const double mixChange = std::min(swing * std::abs(x.phase - y.phase), 1.0);
    const double colourChange = std::max(largest(a.colorA, b.colorA), largest(a.colorB, b.colorB)) +
                                largest(a.colorA, a.colorB) * mixChange + std::abs(x.white - y.white);
    const double change = alphaChange + std::min(strength * most, 1.0) * colourChange;
    return std::isfinite(change) ? std::min(change, 1.0) : 1.0;
}

GlowUniforms glowFitted(const GlowUniforms& record, int width, int height) {
    const float W = record.size[0], H = record.size[1];
    if (width <= 0 || height <= 0 || !(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H) ||
        (float(width) == W && float(height) == H))
        return record;
    const float f = float(width) / W, fy = float(height) / H;
    GlowUniforms r = record;
    r.size = {float(width), float(height)};
    r.notch = {record.notch[0] * f, record.notch[1] * f};
    r.scale = record.scale * f;
    r.cornerRadius = record.cornerRadius * f;
    r.band = record.band * f;
    r.topBand = record.topBand * f;
    r.keepOut = {record.keepOut[0] * f, record.keepOut[1] * fy, record.keepOut[2] * f, record.keepOut[3] * fy};
    // The path round the picture is its own perimeter: the head and tail keep their share of it.
    const float perimeter = 2 * (float(width) + float(height));
    const float along = record.runner[1] > 0 ? perimeter / record.runner[1] : f;
    if (record.runner[1] != 0) {
        r.runner = {record.runner[0] * along, perimeter, record.runner[2] * f, record.runner[3]};
        r.runner2 = {record.runner2[0] * along, record.runner2[1] * f, record.runner2[2], record.runner2[3]};
    }
    return r;
}

int glowReduction(const GlowUniforms& record) {
    // Lengths the shader scales, and the frame glow's soft keep-out edge, which does not.
    if (record.bottom != 0 || record.keepOut != std::array<float, 4>{}) return 1;
    if (!std::isfinite(record.band) || !std::isfinite(record.size[0]) || !std::isfinite(record.size[1])) return 1;
    // The narrowest fall is the white and the edges' rim, e^(-d / (0.05 of the band, 0.8 of it at
    // rest)); the runner's line and spread are wider. It keeps this many samples per fall.
    double narrowest = 0.04 * double(record.band);
    if (record.style != 0 && record.style != 1 && record.style != 2) {
        if (!std::isfinite(record.runner[2]) || !std::isfinite(record.runner2[1])) return 1;
        narrowest = std::min({narrowest, 0.5 * double(record.runner2[1]), double(record.runner[2])});
    }
    int k = 1;
    for (int next : {2, 4})
        if (narrowest / next >= glowSamplesPerFall) k = next;
    return k;
}

}  // namespace tolvin
