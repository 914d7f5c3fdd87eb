#pragma once
// One frame's glow look and one screen's shape, and the shader record built from them.
#include "core/Geometry/Geometry.h"
#include "core/Glow/GlowSettings.h"
#include "core/Rendering/GlowUniforms.h"

namespace tolvin {

struct GlowLook {
    GlowStyle style = GlowStyle::edges;
    PaletteColor first;
    PaletteColor second;
    double thickness = 0.5;
    double brightness = 0.8;
    double motion = 0.5;
    double time = 0;      // seconds
    double diduv = 0;     // beat pulse
    double level = 0;
    double presence = 0;  // 0...1
    double runner = 0;    // laps
    double swell = 0;

    bool operator==(const GlowLook&) const = default;
};

// A screen in points: the notch is zero without a physical one.
struct GlowScreenShape {
    Size size{};
    double scale = 1;
    Size notch{};
    double cornerRadius = 0;

    bool operator==(const GlowScreenShape&) const = default;
};

// Pure: the record both glow shaders read for this look on this screen.
GlowUniforms glowUniforms(const GlowLook& look, const GlowScreenShape& shape);

// Pure: at most how far (0...1 of a channel) any premultiplied pixel of the screen glow moves from
// the picture of `shown` to that of `next`, bounded from how the shader's light and colours depend
// on the pulse, level, presence, time and colours. 1 when anything else differs (the shape, the
// style, the band, the settings), from or to no presence, for the runner's moving head, and for
// numbers that are not.
double glowLightChange(const GlowUniforms& shown, const GlowUniforms& next);

}  // namespace tolvin
