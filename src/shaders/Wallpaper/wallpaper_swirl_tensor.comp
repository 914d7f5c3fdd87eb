#version 450
#extension GL_GOOGLE_include_directive : require
// The structure tensor of the picture's brightness (gx², gy², gx·gy), from central differences.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D source;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(1)) writeonly uniform image2D tensor;

// Brightness from the source's half-size level: the tensor is smoothed widely afterwards, and a
// smooth tensor lets that smoothing read sparsely.
float at(ivec2 p) {
    vec2 uv = (vec2(p) + 0.5) / vec2(paintSize());
    return luma(textureLod(sampler2D(source, filtering), uv, 1.0).rgb);
}

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, paintSize())) return;
    // Scaled up so that faint gradients stay clear of half-float's smallest values.
    float gx = 4.0 * (at(p + ivec2(1, 0)) - at(p - ivec2(1, 0)));
    float gy = 4.0 * (at(p + ivec2(0, 1)) - at(p - ivec2(0, 1)));
    imageStore(tensor, p, vec4(gx * gx, gy * gy, gx * gy, 0.0));
}
