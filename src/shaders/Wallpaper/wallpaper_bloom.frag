#version 450
#extension GL_GOOGLE_include_directive : require
// A flower of light: soft petals around the middle in the palette's colours, a bright heart and
// a few blurred orbs of light drifting around it, over a deep ground.
#include "Wallpaper.glsl"

void main() {
    vec2 q = centred();
    vec2 o = seedOffset(6.0);
    vec3 c = colourAt(0) * 0.12 + 0.02;
    float r = length(q);
    float a = atan(q.y, q.x);
    float petals = 5.0 + floor(fract(o.x) * 4.0);
    float petal = 0.28 + 0.1 * cos(a * petals + o.y);
    float inside = smoothstep(petal + 0.08, petal - 0.12, r);
    c += paletteRamp(clamp(r / 0.45, 0.0, 1.0)) * inside * (0.9 - r);
    c += colourAt(1) * exp(-r * r * 60.0) * 0.9;
    for (int i = 0; i < 7; ++i) {
        vec2 centre = (vec2(hash12(o + float(i)), hash12(o.yx + float(i) * 1.7)) - 0.5) * vec2(1.5, 0.9);
        float size = 0.05 + 0.1 * hash12(o + float(i) * 3.1);
        float orb = smoothstep(size, size * 0.4, length(q - centre));
        c += colourAt(2 + i) * orb * 0.35;
    }
    outColour = finish(c);
}
