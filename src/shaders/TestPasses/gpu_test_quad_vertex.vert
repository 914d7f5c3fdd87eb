#version 450
#extension GL_GOOGLE_include_directive : require
// Quad corners from the vertex id of a 4-vertex strip, one quad per instance.
#include "TestPasses.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Quads { TestQuad quads[]; };
layout(std430, binding = VERTEX_BUFFER(1)) readonly buffer Uniforms { TestQuadUniforms u; };
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 tint;

void main() {
    TestQuad q = quads[gl_InstanceIndex];
    float cx = float(gl_VertexIndex & 1), cy = float((gl_VertexIndex >> 1) & 1);
    float px = q.rect.x + cx * q.rect.z, py = q.rect.y + cy * q.rect.w;
    float vw = u.viewport.x > 0.0 ? u.viewport.x : 1.0, vh = u.viewport.y > 0.0 ? u.viewport.y : 1.0;
    gl_Position = vec4(px / vw * 2.0 - 1.0, 1.0 - py / vh * 2.0, 0.0, 1.0);
    uv = vec2(mix(q.uv.x, q.uv.z, cx), mix(q.uv.y, q.uv.w, cy));
    tint = q.tint;
}
