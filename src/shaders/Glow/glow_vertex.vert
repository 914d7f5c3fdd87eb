#version 450
#extension GL_GOOGLE_include_directive : require
// Four pieces, two triangles each, without overlap: for most styles trapezoids tiling the band
// along the edges as deep as the light can show (the top one deeper by the notch's room); for
// the corners style the four corner squares, as its light spreads only from them. The runner's
// pieces reach as deep as its light away from the head can show, and four more rectangles (the
// ring between them and the depth its head's light reaches) are cut to the rectangle round its
// head and tail; the other styles leave those vertices at one point. Pixels outside them keep
// the clear. No vertex buffer.
#include "Glow.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Uniforms { GlowUniforms u; };
layout(location = 0) flat out GlowConstants constants;
layout(location = GLOW_RECORD_LOCATION) flat out uvec4 record[GLOW_RECORD_ROWS];  // for the fragments

void main() {
    constants = glowConstants(u);
    glowPack(u, record);
    vec2 size = max(u.size, vec2(1.0));
    bool runner = u.style != 0 && u.style != 1 && u.style != 2;
    float reach = runner ? glowReachAlong(u, glowRunnerFaint) : glowReach(u);
    float side = clamp(reach, 0.0, 0.5 * size.x);
    // The sides style lights only the left and right: its side pieces run the full height and the
    // top and bottom ones fall away.
    float top = u.style == 0 ? 0.0 : clamp(u.topBand - u.band + reach, 0.0, 0.5 * size.y);
    float bottom = u.style == 0 ? 0.0 : clamp(reach, 0.0, 0.5 * size.y);
    int edge = (gl_VertexIndex / 6) % 4;
    int corner = gl_VertexIndex % 6;
    vec2 unit = corner == 0 || corner == 3 ? vec2(0.0) : corner == 1 ? vec2(1.0, 0.0) : corner == 5 ? vec2(0.0, 1.0) : vec2(1.0);
    vec2 p;
    if (gl_VertexIndex >= 24) {
        p = vec2(0.0);
        if (runner) {
            float deep = glowReach(u);
            float deepSide = clamp(deep, 0.0, 0.5 * size.x);
            float deepTop = clamp(u.topBand - u.band + deep, 0.0, 0.5 * size.y);
            float deepBottom = clamp(deep, 0.0, 0.5 * size.y);
            // The ring: top, right, bottom and left rectangles, cut to the rectangle round the head.
            vec4 rects[4] = vec4[4](vec4(side, top, size.x - side, deepTop),
                                    vec4(size.x - deepSide, deepTop, size.x - side, size.y - deepBottom),
                                    vec4(side, size.y - deepBottom, size.x - side, size.y - bottom),
                                    vec4(side, deepTop, deepSide, size.y - deepBottom));
            vec4 box = glowRunnerBox(u, size);
            vec4 q = vec4(max(rects[edge].xy, box.xy), min(rects[edge].zw, box.zw));
            if (q.z > q.x && q.w > q.y) p = mix(q.xy, q.zw, unit);
        }
    } else if (u.style == 1) {
        // Corner squares: top-left, top-right, bottom-right, bottom-left.
        vec2 extent = vec2(side, clamp(reach, 0.0, 0.5 * size.y));
        vec2 origin = vec2(edge == 1 || edge == 2 ? size.x - extent.x : 0.0, edge >= 2 ? size.y - extent.y : 0.0);
        p = origin + unit * extent;
    } else {
        vec2 outer[4] = vec2[4](vec2(0.0, 0.0), vec2(size.x, 0.0), vec2(size.x, size.y), vec2(0.0, size.y));
        vec2 inner[4] = vec2[4](vec2(side, top), vec2(size.x - side, top), vec2(size.x - side, size.y - bottom),
                                vec2(side, size.y - bottom));
        int a = edge, b = (edge + 1) % 4;
        // Triangles (outer a, outer b, inner b) and (outer a, inner b, inner a).
        p = corner == 0 || corner == 3 ? outer[a] : corner == 1 ? outer[b] : corner == 5 ? inner[a] : inner[b];
    }
    gl_Position = vec4(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0);
}
