#version 450
#extension GL_GOOGLE_include_directive : require
// The quarter-size pool lights, enlarged into the scene (filtered).
#include "Lyrics.glsl"

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D pools;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() { colour = texture(sampler2D(pools, filtering), uv); }
