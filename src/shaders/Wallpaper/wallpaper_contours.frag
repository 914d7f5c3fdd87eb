#version 450
#extension GL_GOOGLE_include_directive : require
// A topographic map: a height field of the seed cut into terraces, each terrace a palette colour
// from low to high, with thin dark contour lines at every level and a brighter index line every
// fifth.
#include "Wallpaper.glsl"

float height(vec2 q, vec2 o) { return fbm(q + o) * 0.8 + 0.2 * fbm(q * 2.5 - o); }

void main() {
    vec2 q = centred() * 3.0;
    vec2 o = seedOffset(5.0);
    float levels = 18.0;
    float x = height(q, o) * levels;
    float band = floor(x);
    vec3 c = paletteRamp(clamp((band / levels - 0.2) * 1.7, 0.0, 1.0));
    // The line's width from the slope one pixel away (the driver's derivatives are not exact where
    // it splits the triangle).
    float step_ = 3.0 / min(pictureSize().x, pictureSize().y);
    float dx = height(q + vec2(step_, 0.0), o) * levels - x, dy = height(q + vec2(0.0, step_), o) * levels - x;
    float width = (abs(dx) + abs(dy)) * 1.2;
    float line = 1.0 - smoothstep(0.0, width, min(fract(x), 1.0 - fract(x)));
    bool index = mod(band, 5.0) < 0.5;
    c = mix(c, index ? c * 0.35 + 0.5 : c * 0.45, line);
    outColour = finish(c);
}
