#version 450
#extension GL_GOOGLE_include_directive : require
// Writes opaque white into image 0 from wide, short workgroups: the library's other kernels are
// 8 x 8, so a driver that took one kernel's size for all would leave holes.
#include "Kernel.glsl"

layout(local_size_x = 32, local_size_y = 2) in;
layout(rgba8, binding = KERNEL_IMAGE(0)) writeonly uniform image2D target;

void main() {
    if (outsideGrid()) return;
    imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(1.0));
}
