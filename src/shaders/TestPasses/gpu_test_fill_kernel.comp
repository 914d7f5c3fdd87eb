#version 450
#extension GL_GOOGLE_include_directive : require
// Writes (x / (w - 1), y / (h - 1), blue, 1) x gain into image 0.
#include "Kernel.glsl"
#include "TestPasses.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = KERNEL_BUFFER(0)) readonly buffer Fill { TestFillUniforms u; };
layout(binding = KERNEL_IMAGE(0)) writeonly uniform image2D target;

void main() {
    if (outsideGrid()) return;
    ivec2 size = imageSize(target);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    float fx = size.x > 1 ? float(p.x) / float(size.x - 1) : 0.0;
    float fy = size.y > 1 ? float(p.y) / float(size.y - 1) : 0.0;
    imageStore(target, p, vec4(fx, fy, u.blue, 1.0) * u.gain);
}
