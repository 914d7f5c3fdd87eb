#version 450
#extension GL_GOOGLE_include_directive : require
// Half the size: four filtered taps around the pixel (each the mean of four texels); the first
// step keeps only what is near the threshold or above it.
#include "Lyrics.glsl"

// The record as the full-screen vertex stage passed it.
layout(location = 18) flat in BloomUniforms u;
layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D source;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

vec4 at(vec2 offset) { return texture(sampler2D(source, filtering), uv + offset * u.texel); }

vec4 bright(vec4 c) {
    if (u.threshold <= 0.0) return c;
    // Nothing at or below threshold - 0.15 passes: the renderer shades this step only around
    // brighter quads.
    float l = max(c.r, max(c.g, c.b));
    return c * smoothstep(u.threshold - 0.15, u.threshold + 0.05, l);
}

void main() {
    vec4 c = (at(vec2(-1, -1)) + at(vec2(1, -1)) + at(vec2(-1, 1)) + at(vec2(1, 1))) * 0.25;
    colour = max(bright(c), vec4(0.0));
}
