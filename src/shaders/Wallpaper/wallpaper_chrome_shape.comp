#version 450
#extension GL_GOOGLE_include_directive : require
// The metal's height, 0...1: the picture's brightness cut into terraces (entry 1) mixed back with
// the smooth brightness (2), raised into a dome over the cover (3). Full float, since the light
// pass takes slopes of it. Stores height, brightness, 0 and the cover's share.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D source;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba32f, binding = KERNEL_IMAGE(1)) writeonly uniform image2D shape;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, paintSize())) return;
    vec4 s = texelFetch(sampler2D(source, filtering), p, 0);
    float l = luma(s.rgb);
    float terraces = max(styleAt(1), 2.0);
    float stepped = floor(l * terraces + 0.5) / terraces;
    float h = mix(stepped, l, clamp(styleAt(2), 0.0, 1.0));
    vec2 centre = u.cover.xy + 0.5 * (u.tail.x > 0.0 ? vec2(u.cover.z * u.tail.x, u.cover.z) : vec2(u.cover.z));
    vec2 q = ((vec2(p) + 0.5) - centre) / max(0.5 * vec2(paintSize()), vec2(1.0));
    h = (h * (1.0 - styleAt(3)) + styleAt(3) * max(1.0 - dot(q, q), 0.0)) * mix(0.5, 1.0, s.a);
    imageStore(shape, p, vec4(h, l, 0.0, s.a));
}
