#version 450
#extension GL_GOOGLE_include_directive : require
#include "Bindings.glsl"
#include "DesktopRecord.glsl"
// One triangle that covers the drawable, from the vertex index alone (and for the turntable a
// quad around its label, vertices 3...8). It hands the frame's 40
// floats (the fragment bytes at index 0) to the fragment functions as flat inputs, with what the
// styles work out from them alone (turns, the tonearm, the halo's flow), so that no pixel
// computes it again.
layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Record { DesktopSceneUniforms u; };
layout(location = 0) flat out vec4 frameRecord[10];
layout(location = 10) flat out vec4 derived[7];

const float TAU = 6.2831853;

// Vertices 3...8: two triangles around the turntable's label, with a margin, placed as the
// fragment functions place the object (centred, y up, shrunk by the entrance).
vec4 aroundTheLabel(int corner) {
    float s = max(mix(0.6, 1.0, clamp(u.appear, 0.0, 1.2)), 0.05);
    float px = 1.0 / (max(u.scale, 0.5) * s);
    float reach = turntableLabelRadius + 4.0 * px + 2.0;
    vec2 side = vec2(corner == 1 || corner == 4 || corner == 5 ? 1.0 : -1.0,
                     corner == 2 || corner == 3 || corner == 5 ? 1.0 : -1.0);
    vec2 q = turntableRecordCentre + side * reach;
    vec2 size = max(u.size, vec2(1.0));
    vec2 p = vec2(q.x * s + size.x * 0.5, size.y * 0.5 - q.y * s);  // points, y down
    return vec4(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0);
}

void main() {
    if (gl_VertexIndex >= 3) {
        gl_Position = aroundTheLabel((gl_VertexIndex - 3) % 6);
    } else {
        float x = gl_VertexIndex == 1 ? 3.0 : -1.0;
        float y = gl_VertexIndex == 2 ? 3.0 : -1.0;
        gl_Position = vec4(x, y, 0.0, 1.0);
    }
    frameRecord[0] = vec4(u.size, u.scale, u.zero0);
    frameRecord[1] = vec4(u.turn, u.swing, u.lift, u.groove);
    frameRecord[2] = vec4(u.slide, u.energy, u.phase, u.glow);
    frameRecord[3] = vec4(u.appear, u.hasArt, u.margin, u.zero1);
    frameRecord[4] = u.body;
    frameRecord[5] = u.accent;
    frameRecord[6] = u.aura0;
    frameRecord[7] = u.aura1;
    frameRecord[8] = u.aura2;
    frameRecord[9] = vec4(u.fade, u.outgoingHasArt, u.zero2);
    float turn = u.turn, swing = u.swing, lift = u.lift, groove = u.groove;
    float phase = u.phase, glow = u.glow;
    vec3 body = u.body.rgb, accent = u.accent.rgb;

    // The record's label turned by `turn`.
    float angle = -turn * TAU;
    derived[0] = vec4(cos(angle), sin(angle), 0.0, 0.0);

    // The turntable's tonearm: from the pivot towards a point on the record's groove.
    const vec2 centre = turntableRecordCentre;
    const vec2 pivot = vec2(112.0, 78.0);
    const float arm = 130.0;
    vec2 toCentre = centre - pivot;
    float reach = mix(92.0, 46.0, clamp(groove, 0.0, 1.0));
    float dist = length(toCentre);
    // The arm's direction on the record by the law of cosines, turned from the centre's direction
    // without trigonometry; between rest and play it swings along the arc between the two.
    float cosPhi = clamp((arm * arm + dist * dist - reach * reach) / (2.0 * arm * dist), -1.0, 1.0);
    float sinPhi = sqrt(1.0 - cosPhi * cosPhi);
    vec2 n = toCentre / dist;
    vec2 playDir = vec2(n.x * cosPhi - n.y * sinPhi, n.x * sinPhi + n.y * cosPhi);
    const vec2 restDir = vec2(-0.0871557, -0.9961947);  // 95 degrees below the horizontal
    vec2 dir = normalize(mix(restDir, playDir, clamp(swing, 0.0, 1.0)));
    vec2 needle = pivot + arm * dir;
    vec2 back = pivot - 24.0 * dir;
    float raised = clamp(lift, 0.0, 1.0);
    vec2 shadowShift = vec2(2.0, -3.0) * (1.0 + 2.5 * raised);
    vec3 metal = mix(vec3(0.72, 0.73, 0.76), vec3(0.92), raised * 0.5);
    vec3 lamp = mix(body * 0.6, accent, clamp(glow, 0.0, 1.0));
    derived[1] = vec4(dir, needle);
    derived[2] = vec4(back, shadowShift);
    derived[3] = vec4(metal, raised);
    derived[4] = vec4(lamp, 0.0);

    // The halo's three colours flowing around it with the phase: directions instead of angles.
    float flow = phase * TAU;
    vec2 f0 = vec2(cos(flow), sin(flow));
    const float c3 = -0.5, s3 = 0.8660254;  // a third of a turn
    vec2 f1 = vec2(f0.x * c3 - f0.y * s3, f0.x * s3 + f0.y * c3);
    vec2 f2 = vec2(f1.x * c3 - f1.y * s3, f1.x * s3 + f1.y * c3);
    float beat = 3.0 * flow;
    derived[5] = vec4(f0, f1);
    derived[6] = vec4(f2, sin(beat), cos(beat));
}
