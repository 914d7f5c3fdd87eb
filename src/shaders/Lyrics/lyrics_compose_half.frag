#version 450
#extension GL_GOOGLE_include_directive : require
// The backdrop from the half-size pass.
#include "Compose.glsl"

void main() {
    vec2 pixel = uv * u.outputSize;
    colour = composite(texture(sampler2D(halfBackdrop, filtering), uv), pixel);
}
