#version 450
// Transparent, blending off: clears what a glow frame lit before, inside a scissor.
layout(location = 0) out vec4 colour;

void main() { colour = vec4(0.0); }
