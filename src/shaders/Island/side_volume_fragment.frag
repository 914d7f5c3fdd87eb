#version 450
#extension GL_GOOGLE_include_directive : require
#include "SideVolume.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Record { SideVolumeUniforms u; };
layout(location = 0) out vec4 colour;

void main() { colour = sideVolumeShade(u, gl_FragCoord.xy); }
