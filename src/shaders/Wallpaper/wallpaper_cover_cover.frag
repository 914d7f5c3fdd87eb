#version 450
#extension GL_GOOGLE_include_directive : require
// The cover itself: the sharp art as a centred square of two thirds of the shorter side, with a
// soft shadow, over its blurred aura filling the picture. Without art the palette's gradient.
#include "Wallpaper.glsl"

void main() {
    vec2 size = pictureSize();
    vec2 uv = pixel() / size;
    bool hasArt = u.frame.z > 1.0 || u.frame.w > 1.0;
    vec3 ground = hasArt ? texture(sampler2D(aura, filtering), fillCoordinates(uv, size.x / size.y, 1.0)).rgb
                         : paletteRamp(uv.y * 0.7 + uv.x * 0.3);
    ground *= 0.8;
    float side = min(size.x, size.y) * 0.66;
    vec2 corner = 0.5 * (size - vec2(side));
    vec2 local = (pixel() - corner) / side;
    // The shadow: a rounded box blurred by distance, a little below the square.
    vec2 d = abs(pixel() - (0.5 * size + vec2(0.0, side * 0.03))) - vec2(0.5 * side);
    float outside = length(max(d, 0.0));
    vec3 c = ground * (1.0 - 0.45 * exp(-outside / (side * 0.05)));
    // Read with an explicit level: inside the square's branch the derivatives are not defined.
    float artAspect = max(u.frame.z, 1.0) / max(u.frame.w, 1.0);
    float lod = max(log2(min(u.frame.z, u.frame.w) / side), 0.0);
    vec3 cover = hasArt ? textureLod(sampler2D(art, filtering), fillCoordinates(clamp(local, 0.0, 1.0), 1.0, artAspect), lod).rgb
                        : paletteRamp(local.x);
    if (all(greaterThanEqual(local, vec2(0.0))) && all(lessThan(local, vec2(1.0)))) c = cover;
    outColour = finish(c);
}
