#version 450
#extension GL_GOOGLE_include_directive : require
#include "HeadphoneModel.glsl"

// No vertex buffers: an indexed draw gives each vertex its index, which picks its position and
// normal (a vertex shared by triangles is shaded once where the driver caches it). The two float
// arrays share one block layout (the linker merges them), so their member has one name.
layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Positions { float values[]; } positions;
layout(std430, binding = VERTEX_BUFFER(1)) readonly buffer Normals { float values[]; } normals;
layout(std430, binding = VERTEX_BUFFER(3)) readonly buffer Draw { HeadphoneDrawUniforms u; };
layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;

void main() {
    uint i = uint(gl_VertexIndex) * 3u;
    vec4 p = u.model * vec4(positions.values[i], positions.values[i + 1u], positions.values[i + 2u], 1.0);
    worldPosition = p.xyz;
    worldNormal = (u.normal * vec4(normals.values[i], normals.values[i + 1u], normals.values[i + 2u], 0.0)).xyz;
    gl_Position = u.viewProjection * p;
}
