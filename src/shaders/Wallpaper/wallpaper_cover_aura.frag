#version 450
#extension GL_GOOGLE_include_directive : require
// The cover's aura: its blurred picture filling the screen, stirred by a slow swirl and pooled
// with the palette's colours, darker towards the corners. Without art, the palette alone.
#include "Wallpaper.glsl"

void main() {
    vec2 size = pictureSize();
    vec2 uv = pixel() / size;
    vec2 o = seedOffset(7.0);
    vec2 q = centred();
    vec2 swirl = 0.05 * vec2(fbm(q * 2.0 + o) - 0.5, fbm(q * 2.0 + o.yx) - 0.5);
    bool hasArt = u.frame.z > 1.0 || u.frame.w > 1.0;
    vec3 base = hasArt ? texture(sampler2D(aura, filtering), fillCoordinates(uv + swirl, size.x / size.y, 1.0)).rgb
                       : paletteRamp(fbm(q * 1.5 + o));
    vec3 pool = paletteRamp(fbm(q * 1.2 - o));
    vec3 c = mix(base, pool, 0.25);
    c *= 1.0 - 0.5 * dot(q, q);
    outColour = finish(c);
}
