#version 450
#extension GL_GOOGLE_include_directive : require
// One quad per instance, turned about its centre.
#include "Lyrics.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Instances { SceneInstance instances[]; };
layout(std430, binding = VERTEX_BUFFER(1)) readonly buffer Uniforms { SceneUniforms u; };

layout(location = 0) out vec2 local;      // pixels from the centre, unturned
layout(location = 1) out vec2 atlasUV;
layout(location = 2) out vec2 scenePixel;
// The instance's lanes: the fragment stage cannot read the vertex stage's buffers.
layout(location = 3) flat out vec4 frame;
layout(location = 4) flat out vec4 basis;
layout(location = 5) flat out vec4 color;
layout(location = 6) flat out vec4 laneA;
layout(location = 7) flat out vec4 laneB;
layout(location = 8) flat out vec4 laneC;
// The record's values the fragment stage uses, flat: the CPU driver reads a storage buffer lane by
// lane in every pixel, a flat input once a triangle.
layout(location = 9) flat out vec4 coverMapping;
layout(location = 10) flat out vec4 atlasLanes;  // atlas size, spread, cover gain

void main() {
    SceneInstance s = instances[gl_InstanceIndex];
    vec2 corner = stripCorner(gl_VertexIndex);
    int kind = int(s.basis.z + 0.5);
    vec2 half_ = kind == 6 ? boxQuadHalf(s) : kind == 0 ? starQuadHalf(s) : s.frame.zw;
    vec2 l = corner * half_;
    vec2 turn = s.basis.xy;
    vec2 p = s.frame.xy + vec2(l.x * turn.x - l.y * turn.y, l.x * turn.y + l.y * turn.x);
    local = l;
    atlasUV = mix(s.a.xy, s.a.zw, corner * 0.5 + 0.5);
    scenePixel = p;
    frame = s.frame;
    basis = s.basis;
    color = s.color;
    laneA = s.a;
    laneB = s.b;
    laneC = s.c;
    coverMapping = u.cover;
    atlasLanes = vec4(u.atlasSize, u.atlasSpread, u.coverGain);
    gl_Position = clipPosition(p, u.sceneSize);
}
