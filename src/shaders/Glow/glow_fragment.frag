#version 450
#extension GL_GOOGLE_include_directive : require
#include "Glow.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Uniforms { GlowUniforms u; };
layout(location = 0) out vec4 colour;

void main() { colour = glowShade(u, gl_FragCoord.xy); }
