#version 450
#extension GL_GOOGLE_include_directive : require
// Twice the size: a tent filter of the smaller level plus the matching down level.
#include "Lyrics.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Uniforms { BloomUniforms u; };
layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D smaller;
layout(binding = FRAGMENT_TEXTURE(1)) uniform texture2D matching;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

vec4 at(vec2 offset) { return texture(sampler2D(smaller, filtering), uv + offset * u.texel); }

void main() {
    vec4 tent = at(vec2(0.0)) * 4.0 + (at(vec2(-1, 0)) + at(vec2(1, 0)) + at(vec2(0, -1)) + at(vec2(0, 1))) * 2.0 +
                at(vec2(-1, -1)) + at(vec2(1, -1)) + at(vec2(-1, 1)) + at(vec2(1, 1));
    colour = tent / 16.0 + texture(sampler2D(matching, filtering), uv) * 0.5;
}
