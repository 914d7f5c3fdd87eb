#version 450
#extension GL_GOOGLE_include_directive : require
// The blend of the outgoing cover (any size, sampled at the same normalised position) and the
// incoming one at the eased progress, into the output.
#include "Kernel.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = KERNEL_BUFFER(0)) readonly buffer Progress { float t; };
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D outgoing;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D incoming;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba8, binding = KERNEL_IMAGE(2)) writeonly uniform image2D shown;

void main() {
    if (outsideGrid()) return;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(shown);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 at = (vec2(p) + 0.5) / vec2(size);
    vec4 before = textureLod(sampler2D(outgoing, filtering), at, 0.0);
    vec4 after = texelFetch(sampler2D(incoming, filtering), p, 0);
    imageStore(shown, p, mix(before, after, clamp(t, 0.0, 1.0)));
}
