#version 450
#extension GL_GOOGLE_include_directive : require
// The local orientation from the smoothed tensor: the angle of the direction of least change
// and the anisotropy (0 where the picture is flat or round, towards 1 along clear edges).
#include "OilPaint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D tensor;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D source;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rg16f, binding = KERNEL_IMAGE(2)) writeonly uniform image2D orientation;

void main() {
    if (outsideGrid()) return;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= paintSize().x || p.y >= paintSize().y) return;
    vec4 t = texelFetch(sampler2D(tensor, filtering), p, 0);
    float e = t.x, f = t.y, g = t.z;
    float root = sqrt((e - g) * (e - g) + 4.0 * f * f);
    float l1 = 0.5 * (e + g + root), l2 = 0.5 * (e + g - root);
    vec2 v = vec2(l1 - e, -f);
    if (dot(v, v) < 1e-18) v = vec2(0.0, 1.0);
    float angle = atan(v.y, v.x);
    float anisotropy = l1 + l2 > 1e-12 ? (l1 - l2) / (l1 + l2) : 0.0;
    imageStore(orientation, p, vec4(angle, anisotropy, 0.0, 0.0));
}
