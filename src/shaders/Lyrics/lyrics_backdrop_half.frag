#version 450
#extension GL_GOOGLE_include_directive : require
// The backdrop at half size, sampled by the half compose.
#include "Backdrop.glsl"

layout(location = 0) in vec2 unit;
layout(location = 0) out vec4 colour;

void main() { colour = backdropAt(unit * u.outputSize); }
