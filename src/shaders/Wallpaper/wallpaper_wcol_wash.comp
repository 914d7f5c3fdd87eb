#version 450
#extension GL_GOOGLE_include_directive : require
// Flat washes: the smoothed picture's brightness cut into levels (entry 2) with soft steps (3),
// the steps wandering with a wet pattern (7, output pixels) of some turbulence (8). The colour
// keeps its hue; alpha keeps the cover's share.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D smoothed;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(1)) writeonly uniform image2D wash;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, paintSize())) return;
    vec4 c = texelFetch(sampler2D(smoothed, filtering), p, 0);
    float levels = max(styleAt(2), 2.0), softness = clamp(styleAt(3), 0.01, 0.5);
    vec2 outputPoint = (vec2(p) + 0.5) * u.art.z;
    float wet = fbm(outputPoint / max(styleAt(7), 1.0)) * styleAt(8);
    float l = luma(c.rgb);
    float q = l * levels + wet;
    float base = floor(q);
    float stepped = clamp((base + smoothstep(0.5 - softness, 0.5 + softness, q - base)) / levels, 0.0, 1.0);
    vec3 colour = l > 1e-3 ? c.rgb * (stepped / l) : vec3(stepped);
    imageStore(wash, p, vec4(clamp(colour, 0.0, 1.0), c.a));
}
