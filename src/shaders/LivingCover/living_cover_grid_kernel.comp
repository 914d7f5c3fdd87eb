#version 450
#extension GL_GOOGLE_include_directive : require
// The colour at every corner of the grid, 129 x 81, into image 0 (RGBA32F): each corner once,
// on every thread of the device, where evaluating per vertex would repeat each corner up to
// six times on the CPU driver's single vertex thread.
#define LIVING_COVER_RECORD
#include "Kernel.glsl"
#include "LivingCover.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba32f, binding = KERNEL_IMAGE(0)) writeonly uniform image2D corners;

void main() {
    if (outsideGrid()) return;
    ivec2 c = ivec2(gl_GlobalInvocationID.xy);
    vec2 p = vec2(float(c.x) / float(livingCoverColumns), float(c.y) / float(livingCoverRows));
    imageStore(corners, c, vec4(flowColour(p), 1.0));
}
