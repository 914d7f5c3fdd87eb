#version 450
#extension GL_GOOGLE_include_directive : require
// One axis of a Gaussian of the style's radius (entry 8): along x on run 0, along y on run 1. The
// tensor is smooth (taken from the source's half-size level), so a wide kernel reads sparsely.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D input_;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(1)) writeonly uniform image2D output_;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, paintSize())) return;
    imageStore(output_, p, gaussianAxis(input_, filtering, p, styleAt(8), run(), styleAt(8) > 6.0));
}
