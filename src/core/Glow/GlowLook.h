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

// Pure: the record for a picture of `width` x `height` pixels instead of `record.size`: every
// length scaled by the width's ratio (the size itself set to the picture's), so a smaller
// picture samples the same light at its own pixel centres. The record itself when the sizes are
// equal or either is empty or not a number.
GlowUniforms glowFitted(const GlowUniforms& record, int width, int height);

// Pure: by how much each side of a screen glow's picture may be divided and the picture scaled
// back up while it stays within 40 dB of the full one: the light falls off smoothly over the
// band, and the narrowest feature (the edges style's rim, the runner's line and spread) sets how
// coarse its samples may be. 1 (full size) for the lyrics' frame glow (a keep-out or a bottom
// share), for a band too narrow and for numbers that are not.
int glowReduction(const GlowUniforms& record);
inline constexpr double glowSamplesPerFall = 1.25;

}  // namespace tolvin
