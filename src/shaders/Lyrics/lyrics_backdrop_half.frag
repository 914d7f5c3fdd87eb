#version 450
#extension GL_GOOGLE_include_directive : require
// The backdrop at half size, sampled by the half compose: the flowing colours when they are on,
// else the cover.
#define BACKDROP_RECORD_FLAT
#include "Backdrop.glsl"

layout(location = 0) in vec2 unit;
layout(location = 1) in vec3 flow;
layout(location = 0) out vec4 colour;

void main() { colour = frameFlowing() ? toned(flow) : backdropAt(unit * u.outputSize); }
