#version 450
#extension GL_GOOGLE_include_directive : require
// The glow shaded at half size, filtered up to the target: each target pixel reads the picture
// at its own place, so texel i stands where the half-size pass shaded it (target pixel 2i + 1).
#include "Bindings.glsl"

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D band;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) out vec4 colour;

void main() {
    vec2 size = vec2(textureSize(sampler2D(band, filtering), 0));
    colour = texture(sampler2D(band, filtering), gl_FragCoord.xy / (2.0 * size));
}
