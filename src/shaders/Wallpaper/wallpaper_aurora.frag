#version 450
#extension GL_GOOGLE_include_directive : require
// Curtains of light over a night sky: vertical folds that wave with the seed, coloured along the
// palette, brightest at their lower edge and fading upwards; a few stars above.
#include "Wallpaper.glsl"

void main() {
    vec2 size = pictureSize();
    vec2 p = pixel() / size.y;  // height 0...1, top 0
    vec2 o = seedOffset(1.0);
    vec3 sky = mix(colourAt(0) * 0.18, colourAt(0) * 0.05 + vec3(0.01, 0.01, 0.03), p.y);
    vec3 c = sky;
    for (int k = 0; k < 3; ++k) {
        float fk = float(k);
        float x = p.x * (1.4 + 0.5 * fk) + o.x * 0.01 + fk * 3.1;
        float base = 0.45 + 0.12 * fk + 0.12 * sin(x * 2.3 + o.y) + 0.08 * (valueNoise(vec2(x * 1.5, fk + o.y)) - 0.5);
        float below = p.y - base;  // the curtain hangs above its lower edge
        float folds = 0.55 + 0.45 * sin(x * 23.0 + 6.0 * valueNoise(vec2(x * 3.0, o.x + fk)));
        float light = (below < 0.0 ? exp(below * (3.0 + fk)) : exp(-below * 40.0)) * folds * (0.8 - 0.15 * fk);
        vec3 tint = paletteRamp(fract(0.2 + 0.33 * fk + 0.25 * sin(x * 0.7 + o.x)));
        c += tint * light * 0.85;
    }
    float star = step(0.9975, hash12(floor(pixel() / 2.0) + o * 7.0)) * (1.0 - p.y);
    c += vec3(star) * 0.7;
    outColour = finish(c);
}
