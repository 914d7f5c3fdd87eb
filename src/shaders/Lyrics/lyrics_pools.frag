#version 450
#extension GL_GOOGLE_include_directive : require
// The quarter-size pool lights, enlarged into the scene (filtered); or, as the scene's part to be
// drawn again is cleared, nothing.
#include "Lyrics.glsl"

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D pools;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

// 1: zeros, without a read (the general form reads the empty texture bound for it: zeros too, but
// the CPU driver samples it at every pixel).
layout(constant_id = 0) const int fixedClear = 0;

void main() { colour = fixedClear == 1 ? vec4(0.0) : texture(sampler2D(pools, filtering), uv); }
