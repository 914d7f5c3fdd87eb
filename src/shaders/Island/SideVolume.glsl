// The side volume level: one triangle over the drawable, shaded from the frame's record
// (SideVolumeUniforms, SideVolume.h). The picture is premultiplied and transparent where the
// level is not.
#include "Bindings.glsl"

struct SideVolumeUniforms {
    vec4 tint;           // sRGB, alpha 1
    vec2 size;           // drawable pixels
    float shown;         // level drawn, -0.02 ... 1.02
    float glow;          // 0 ... 1
    float ripple;        // 0 ... 1
    float phase;         // radians
    float reduceMotion;  // 1: no ripple
    float scale;         // pixels per point
};

// How far the surface ripples at full speed, in levels, and how wide the glow band is, in points.
const float sideVolumeWave = 0.03;
const float sideVolumeGlowPoints = 3.0;
const float sideVolumeFillAlpha = 0.92;
const float sideVolumeGlowAlpha = 0.45;
const float sideVolumeGlowWhite = 0.3;

// The colour of the pixel whose centre is `p` (pixels, row 0 at the top).
vec4 sideVolumeShade(SideVolumeUniforms u, vec2 p) {
    vec2 size = max(u.size, vec2(1.0));
    float across = p.x / size.x;
    float up = (size.y - p.y) / size.y;
    float wave = (1.0 - u.reduceMotion) * u.ripple * sideVolumeWave * sin(u.phase + 6.2831853 * across);
    float edge = (u.shown + wave - up) * size.y;  // pixels from the centre up to the surface
    float fill = clamp(edge + 0.5, 0.0, 1.0);
    float halo = u.glow * sideVolumeGlowAlpha * exp(-abs(edge) / (sideVolumeGlowPoints * max(u.scale, 0.5)));
    float alpha = clamp(fill * sideVolumeFillAlpha + (1.0 - fill) * halo, 0.0, 1.0);
    vec3 rgb = mix(u.tint.rgb, vec3(1.0), sideVolumeGlowWhite * u.glow);
    return vec4(rgb * alpha, alpha);
}
