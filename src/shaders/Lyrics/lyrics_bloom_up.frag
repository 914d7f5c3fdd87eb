#version 450
#extension GL_GOOGLE_include_directive : require
// Twice the size: a tent of four filtered taps of the smaller level, plus the matching down level
// (the same size as the output: read pixel for pixel, unfiltered).
#include "Lyrics.glsl"

// The record as the full-screen vertex stage passed it.
layout(location = 18) flat in BloomUniforms u;
layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D smaller;
layout(binding = FRAGMENT_TEXTURE(1)) uniform texture2D matching;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

vec4 at(vec2 offset) { return texture(sampler2D(smaller, filtering), uv + offset * u.texel); }

void main() {
    vec4 tent = (at(vec2(-0.5, -0.5)) + at(vec2(0.5, -0.5)) + at(vec2(-0.5, 0.5)) + at(vec2(0.5, 0.5))) * 0.25;
    colour = tent + texelFetch(sampler2D(matching, filtering), ivec2(gl_FragCoord.xy), 0) * 0.5;
}
