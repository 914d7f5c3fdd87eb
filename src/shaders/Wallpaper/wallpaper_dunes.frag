#version 450
#extension GL_GOOGLE_include_directive : require
// Layered dunes under a soft sky: five ridges from far (pale, high) to near (deep, low), each a
// sand colour of the palette lit on its windward side, with fine wind ripples.
#include "Wallpaper.glsl"

void main() {
    vec2 size = pictureSize();
    vec2 p = pixel() / size.y;
    vec2 o = seedOffset(2.0);
    vec3 c = mix(colourAt(0) * 0.6 + 0.35, colourAt(0), p.y * 1.4);  // sky
    for (int k = 0; k < 5; ++k) {
        float fk = float(k);
        float x = p.x * (1.2 + 0.35 * fk) + o.x * 0.03 * (fk + 1.0);
        float ridge = 0.3 + 0.13 * fk + 0.07 * sin(x * 2.1 + o.y + fk) + 0.05 * (valueNoise(vec2(x * 1.3, fk * 4.0 + o.y)) - 0.5);
        if (p.y > ridge) {
            float slope = cos(x * 2.1 + o.y + fk);
            float lit = 0.72 + 0.28 * slope;
            float depth = p.y - ridge;
            vec3 sand = colourAt(1 + k) * (0.65 + 0.35 * fk / 4.0);
            float ripples = 0.04 * sin((p.x * 90.0 + depth * 160.0 + fbm(p * 8.0 + o) * 9.0));
            c = sand * (lit - depth * 0.9 + ripples);
            c = mix(c, colourAt(0) * 0.8 + 0.2, (4.0 - fk) * 0.06);  // haze on the far dunes
        }
    }
    outColour = finish(c);
}
