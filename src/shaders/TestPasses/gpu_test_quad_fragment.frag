#version 450
#extension GL_GOOGLE_include_directive : require
// The texture at slot 0 through sampler slot 0 (trilinear when left unbound), times the tint.
#include "TestPasses.glsl"

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D picture;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 colour;

void main() { colour = texture(sampler2D(picture, filtering), uv) * tint; }
