#version 450
#extension GL_GOOGLE_include_directive : require
// The picture to paint at the paint size: under the cover square the art (its middle square),
// around it the blurred aura filling the canvas, blended over the feather; under fill the art's
// middle at the canvas's proportions. Alpha holds how much of the cover lies here (1 inside),
// which later passes use to paint the background with bigger brushes.
#include "OilPaint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D art;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D aura;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(2)) writeonly uniform image2D source;

vec2 fillCoordinates(vec2 uv, float aspect, float texAspect) {
    if (texAspect > aspect) return vec2(0.5 + (uv.x - 0.5) * aspect / texAspect, uv.y);
    return vec2(uv.x, 0.5 + (uv.y - 0.5) * texAspect / aspect);
}

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    ivec2 size = paintSize();
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 at = vec2(p) + 0.5;
    float artAspect = max(u.art.x, 1.0) / max(u.art.y, 1.0);
    float side = max(u.cover.z, 1.0);
    float coverAspect = u.shape.w;
    vec2 region = coverAspect > 0.0 ? vec2(side * coverAspect, side) : vec2(side);
    vec2 local = (at - u.cover.xy) / region;
    // The art's mip level that matches the paint's pixel size, so a large art does not alias.
    float lod = max(log2(max(u.art.x, u.art.y) / max(region.x, region.y)), 0.0);
    vec3 picture = textureLod(sampler2D(art, filtering),
                              fillCoordinates(clamp(local, 0.0, 1.0), region.x / region.y, artAspect), lod).rgb;
    float mask = 1.0;
    if (coverAspect <= 0.0) {
        vec2 outside = max(max(u.cover.xy - at, at - (u.cover.xy + region)), 0.0);
        float d = length(outside);
        mask = 1.0 - smoothstep(0.0, max(u.cover.w, 1.0), d);
        vec2 uv = at / vec2(size);
        vec3 ground = textureLod(sampler2D(aura, filtering), fillCoordinates(uv, float(size.x) / float(size.y), 1.0), 0.0).rgb;
        // The aura carries the cover's colours out to the edges, a little deeper in tone.
        picture = mix(ground * 0.92, picture, mask * mask);
    }
    imageStore(source, p, vec4(picture, mask));
}
