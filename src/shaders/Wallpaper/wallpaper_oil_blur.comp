#version 450
#extension GL_GOOGLE_include_directive : require
// One axis of the Gaussian smoothing of the structure tensor (sigma: the plan's tensor sigma),
// along x when the record's blur axis is 0, along y when it is 1.
#include "OilPaint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D input_;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(1)) writeonly uniform image2D output_;

void main() {
    if (outsideGrid()) return;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = paintSize();
    if (p.x >= size.x || p.y >= size.y) return;
    float sigma = max(u.kernel.x, 0.5);
    int reach = int(min(ceil(2.5 * sigma), 24.0));
    ivec2 axis = u.pass.w > 0.5 ? ivec2(0, 1) : ivec2(1, 0);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int k = -reach; k <= reach; ++k) {
        float w = exp(-0.5 * float(k * k) / (sigma * sigma));
        sum += w * texelFetch(sampler2D(input_, filtering), clamp(p + axis * k, ivec2(0), size - 1), 0);
        total += w;
    }
    imageStore(output_, p, sum / total);
}
