#version 450
#extension GL_GOOGLE_include_directive : require
// Inverts premultiplied colour in place: (a - r, a - g, a - b, a). Image 0 is RGBA8.
#include "Kernel.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba8, binding = KERNEL_IMAGE(0)) uniform image2D target;

void main() {
    if (outsideGrid()) return;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec4 c = imageLoad(target, p);
    imageStore(target, p, vec4(c.aaa - c.rgb, c.a));
}
