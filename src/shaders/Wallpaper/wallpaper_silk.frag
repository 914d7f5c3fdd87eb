#version 450
#extension GL_GOOGLE_include_directive : require
// Draped silk: long diagonal folds warped by a slow field, each fold shaded by its slope with a
// narrow sheen on the crests; the cloth's colour runs along the palette across the folds.
#include "Wallpaper.glsl"

void main() {
    vec2 q = centred() * 2.2;
    vec2 o = seedOffset(3.0);
    vec2 w = q + 0.55 * vec2(fbm(q * 0.8 + o), fbm(q * 0.8 + o.yx + 5.2));
    float phase = (w.x * 0.8 + w.y * 1.3) * 3.2 + o.x;
    float fold = sin(phase);
    float slope = cos(phase);
    float t = 0.5 + 0.5 * sin(phase * 0.19 + w.y * 0.7);
    vec3 cloth = paletteRamp(t);
    float shade = 0.55 + 0.35 * fold;
    float sheen = pow(max(fold, 0.0), 18.0) * 0.45 + pow(max(slope, 0.0), 40.0) * 0.15;
    vec3 c = cloth * shade + vec3(sheen);
    outColour = finish(c);
}
