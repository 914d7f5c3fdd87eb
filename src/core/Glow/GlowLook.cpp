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

}  // namespace tolvin
