#version 450
#extension GL_GOOGLE_include_directive : require
// Texture 0 at level of detail `lod` through sampler 0.
#include "TestPasses.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Level { TestLevelUniforms u; };
layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D picture;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() { colour = textureLod(sampler2D(picture, filtering), uv, u.lod); }
