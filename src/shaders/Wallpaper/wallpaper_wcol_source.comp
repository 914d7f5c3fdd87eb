#version 450
#extension GL_GOOGLE_include_directive : require
// The picture to paint at the paint size, with the cover's share in alpha (Paint.glsl).
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D art;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D aura;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(2)) writeonly uniform image2D source;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, paintSize())) return;
    imageStore(source, p, sourcePicture(art, aura, filtering, p));
}
