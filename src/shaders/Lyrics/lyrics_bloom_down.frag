#version 450
#extension GL_GOOGLE_include_directive : require
// Half the size: a 13-tap filter; the first step keeps only what is brighter than the threshold.
#include "Lyrics.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Uniforms { BloomUniforms u; };
layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D source;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

vec4 at(vec2 offset) { return texture(sampler2D(source, filtering), uv + offset * u.texel); }

// Only light near the threshold and above it goes on, with a soft knee.
vec4 bright(vec4 c) {
    if (u.threshold <= 0.0) return c;
    float l = max(c.r, max(c.g, c.b));
    return c * smoothstep(u.threshold - 0.15, u.threshold + 0.05, l);
}

void main() {
    vec4 centre = at(vec2(0.0));
    vec4 inner = at(vec2(-1, -1)) + at(vec2(1, -1)) + at(vec2(-1, 1)) + at(vec2(1, 1));
    vec4 outer = at(vec2(-2, -2)) + at(vec2(2, -2)) + at(vec2(-2, 2)) + at(vec2(2, 2));
    vec4 cross_ = at(vec2(-2, 0)) + at(vec2(2, 0)) + at(vec2(0, -2)) + at(vec2(0, 2));
    vec4 c = centre * 0.125 + inner * 0.125 + outer * 0.03125 + cross_ * 0.0625;
    colour = max(bright(c), vec4(0.0));
}
