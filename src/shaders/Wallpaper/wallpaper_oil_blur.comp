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
    // Two taps a read: a linear read between texels k and k + 1 at the point that weighs them as
    // the kernel does. Reads past the edge clamp to it.
    vec2 texel = 1.0 / vec2(size);
    vec2 centre = (vec2(p) + 0.5) * texel;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    // The weights exp(-a k^2) by products: each one's ratio to the last is exp(-a (2k + 1)), and
    // each ratio the last one's times exp(-2a); two exponentials a pixel instead of two a tap.
    float a = 0.5 / (sigma * sigma);
    float w = exp(-a * float(reach * reach)), ratio = exp(-a * float(1 - 2 * reach)), q = exp(-2.0 * a);
    for (int k = -reach; k <= reach; k += 2) {
        float w1 = w;
        w *= ratio;
        ratio *= q;
        float w2 = k + 1 <= reach ? w : 0.0;
        w *= ratio;
        ratio *= q;
        float at = float(k) + w2 / (w1 + w2);
        sum += (w1 + w2) * textureLod(sampler2D(input_, filtering), centre + vec2(axis) * at * texel, 0.0);
        total += w1 + w2;
    }
    imageStore(output_, p, sum / total);
}
