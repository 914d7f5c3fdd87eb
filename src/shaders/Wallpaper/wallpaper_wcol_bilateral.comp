#version 450
#extension GL_GOOGLE_include_directive : require
// One axis of an edge-keeping smoothing: neighbours weigh by distance (entry 0, paint pixels) and
// by how close their colour is (entry 1). Runs 0 and 2 go along x, 1 and 3 along y; the last two
// reach twice as far, so four runs flatten areas into washes and keep their borders.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D input_;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(1)) writeonly uniform image2D output_;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    ivec2 size = paintSize();
    if (outside(p, size)) return;
    int r = run();
    ivec2 axis = (r & 1) == 0 ? ivec2(1, 0) : ivec2(0, 1);
    int step_ = r >= 2 ? 2 : 1;
    float sigma = max(styleAt(0), 0.5);
    float range = max(styleAt(1), 1e-3);
    int reach = int(min(ceil(2.0 * sigma), 8.0));
    vec4 centre = texelFetch(sampler2D(input_, filtering), p, 0);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int k = -reach; k <= reach; ++k) {
        vec4 c = texelFetch(sampler2D(input_, filtering), clamp(p + axis * k * step_, ivec2(0), size - 1), 0);
        vec3 d = c.rgb - centre.rgb;
        float w = exp(-0.5 * float(k * k) / (sigma * sigma) - 0.5 * dot(d, d) / (range * range));
        sum += w * c;
        total += w;
    }
    imageStore(output_, p, sum / total);
}
