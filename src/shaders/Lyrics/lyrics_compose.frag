#version 450
#extension GL_GOOGLE_include_directive : require
#include "Compose.glsl"

void main() {
    vec2 pixel = uv * u.outputSize;
    colour = composite(backdropAt(pixel), pixel);
}
