#version 450
#extension GL_GOOGLE_include_directive : require
// The paper's relief at the output size, 0...1: a cold-pressed grain (entry 10, output pixels)
// with fibres (26) running across. Drawn from the record alone.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(r16f, binding = KERNEL_IMAGE(0)) writeonly uniform image2D paper;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, outputSize())) return;
    vec2 at = vec2(p) + 0.5;
    float grain = max(styleAt(10), 0.5);
    float bumps = valueNoise(at / grain) * 0.6 + valueNoise(at / (grain * 3.1) + 11.0) * 0.4;
    float fibres = valueNoise(vec2(at.x / (grain * 9.0), at.y / (grain * 0.8)) + 5.0);
    imageStore(paper, p, vec4(clamp(0.5 + 0.5 * mix(bumps, fibres, styleAt(26)), 0.0, 1.0)));
}
