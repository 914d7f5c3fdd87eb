#version 450
// A round, soft particle.
layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 colour;

void main() {
    float d = length(corner);
    float a = clamp(1.0 - d, 0.0, 1.0);
    colour = tint * (a * a);
}
