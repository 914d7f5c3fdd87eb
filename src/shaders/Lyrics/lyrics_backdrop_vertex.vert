#version 450
#extension GL_GOOGLE_include_directive : require
// The backdrop grid's vertices: the first six cover the target, the rest fall outside the clip
// volume (see the living cover).
#include "LivingCover/LivingCover.glsl"

layout(location = 0) out vec2 unit;

const vec2 quad[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));

void main() {
    int id = gl_VertexIndex % livingCoverVertexCount;
    if (id >= 6) {
        unit = vec2(0.0);
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec2 p = quad[id];
    unit = p;
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
