#version 450
#extension GL_GOOGLE_include_directive : require
// Vertices straight from buffer 0: clip-space position and colour.
#include "Bindings.glsl"

struct LocalVertex {
    vec4 position;
    vec4 colour;
};
layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Vertices { LocalVertex vertices[]; };
layout(location = 0) out vec4 colour;

void main() {
    gl_Position = vertices[gl_VertexIndex].position;
    colour = vertices[gl_VertexIndex].colour;
}
