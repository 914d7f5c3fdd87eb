#version 450
#extension GL_GOOGLE_include_directive : require
#include "Bindings.glsl"
// One triangle that covers the drawable, from the vertex index alone. It hands the frame's 40
// floats (the fragment bytes at index 0) to the fragment functions as flat inputs.
layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Record { vec4 words[10]; };
layout(location = 0) flat out vec4 frameRecord[10];

void main() {
    float x = gl_VertexIndex == 1 ? 3.0 : -1.0;
    float y = gl_VertexIndex == 2 ? 3.0 : -1.0;
    gl_Position = vec4(x, y, 0.0, 1.0);
    for (int i = 0; i < 10; ++i) frameRecord[i] = words[i];
}
