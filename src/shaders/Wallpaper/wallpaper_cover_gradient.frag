#version 450
#extension GL_GOOGLE_include_directive : require
// A gradient of the cover's colours: a diagonal ramp along the palette at an angle of the seed,
// softened by a slow wave so the bands are not straight.
#include "Wallpaper.glsl"

void main() {
    vec2 q = centred();
    vec2 o = seedOffset(8.0);
    float angle = fract(o.x) * 6.2831853;
    vec2 dir = vec2(cos(angle), sin(angle));
    float t = 0.5 + dot(q, dir) * 0.9 + 0.06 * sin(dot(q, dir.yx) * 5.0 + o.y);
    vec3 c = paletteRamp(t);
    outColour = finish(c);
}
