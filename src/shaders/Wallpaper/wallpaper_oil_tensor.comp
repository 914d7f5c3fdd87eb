#version 450
#extension GL_GOOGLE_include_directive : require
// The structure tensor of the source's colours: Sobel derivatives of each channel, summed into
// (xx, xy, yy); alpha carries the cover mask on.
#include "OilPaint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D source;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(1)) writeonly uniform image2D tensor;

vec3 at(ivec2 p) { return texelFetch(sampler2D(source, filtering), clamp(p, ivec2(0), paintSize() - 1), 0).rgb; }

void main() {
    if (outsideGrid()) return;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= paintSize().x || p.y >= paintSize().y) return;
    vec3 a = at(p + ivec2(-1, -1)), b = at(p + ivec2(0, -1)), c = at(p + ivec2(1, -1));
    vec3 d = at(p + ivec2(-1, 0)), f = at(p + ivec2(1, 0));
    vec3 g = at(p + ivec2(-1, 1)), h = at(p + ivec2(0, 1)), i = at(p + ivec2(1, 1));
    vec3 gx = (c + 2.0 * f + i - a - 2.0 * d - g) * 0.25;
    vec3 gy = (g + 2.0 * h + i - a - 2.0 * b - c) * 0.25;
    float mask = texelFetch(sampler2D(source, filtering), p, 0).a;
    imageStore(tensor, p, vec4(dot(gx, gx), dot(gx, gy), dot(gy, gy), mask));
}
