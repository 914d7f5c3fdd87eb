#version 450
#extension GL_GOOGLE_include_directive : require
// One triangle over the whole target; uv (0, 0) is the top-left corner. The compose and bloom
// passes bind their records here too, and they go on to the fragment stage flat (a pass leaves
// the other record unbound and unread).
#include "Lyrics.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Compose { ComposeUniforms record; };
layout(std430, binding = VERTEX_BUFFER(1)) readonly buffer Bloom { BloomUniforms bloomRecord; };
layout(location = 0) out vec2 uv;
layout(location = 1) flat out ComposeUniforms compose;
layout(location = 18) flat out BloomUniforms bloom;

void main() {
    vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    uv = p;
    compose = record;
    bloom = bloomRecord;
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
