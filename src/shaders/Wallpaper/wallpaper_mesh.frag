#version 450
#extension GL_GOOGLE_include_directive : require
// A mesh gradient: one control point per palette colour (at least four), placed by the seed,
// blended by inverse squared distance under a gentle warp, so the colours melt into each other.
#include "Wallpaper.glsl"

void main() {
    vec2 size = pictureSize();
    vec2 p = pixel() / size;
    vec2 o = seedOffset(4.0);
    p += 0.06 * vec2(valueNoise(p * 3.0 + o) - 0.5, valueNoise(p * 3.0 + o.yx + 2.0) - 0.5);
    int n = max(colourCount(), 4);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = 0; i < 6; ++i) {
        if (i >= n) break;
        vec2 centre = vec2(hash12(o + vec2(float(i) * 3.7, 1.3)), hash12(o + vec2(2.1, float(i) * 5.3)));
        centre = 0.1 + 0.8 * centre;
        vec2 d = (p - centre) * vec2(size.x / size.y, 1.0);
        float w = 1.0 / (dot(d, d) * 9.0 + 0.02);
        w *= w;
        sum += colourAt(i) * w;
        total += w;
    }
    outColour = finish(sum / max(total, 1e-6));
}
