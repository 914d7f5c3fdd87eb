#version 450
#extension GL_GOOGLE_include_directive : require
// Four pieces, two triangles each, without overlap: for most styles trapezoids tiling the band
// along the edges as deep as the light can show (the top one deeper by the notch's room); for
// the corners style the four corner squares, as its light spreads only from them. The runner's
// pieces reach as deep as its light away from the head can show, and four more rectangles (the
// ring between them and the depth its head's light reaches) are cut to the rectangle round its
// head and tail; the other styles leave those vertices at one point. Pixels outside them keep
// the clear. No vertex buffer.
//
// The edges style cuts its band further where it can (`glowEdgePieces`): eight pieces round the
// corners, drawn with the style's pipeline, and from vertex 48 the middles of the four sides,
// where one edge alone lights, drawn with the pipelines made for them (the top's first, then the
// bottom's, the left's and the right's). Elsewhere those 24 vertices stay at one point, and
// drawn with any pipeline all 72 vertices tile the band once.
#include "Glow.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Uniforms { GlowUniforms u; };
layout(location = 0) flat out GlowConstants constants;
layout(location = GLOW_RECORD_LOCATION) flat out uvec4 record[GLOW_RECORD_ROWS];  // for the fragments

// The edges style's twelve pieces as rectangles (x0, y0, x1, y1), or false where the middles'
// shading would not hold: where a side's middle would lie within the light's width of another
// edge, of a rounded corner or of the notch. Each edge's light falls to exactly nothing at its
// width (a pixel more for the float rounding of its reciprocal).
bool glowEdgePieces(vec2 size, float side, float top, float bottom, out vec4 pieces[12]) {
    float pulse = clamp(u.diduv, 0.0, 1.5);
    float width = u.band * (0.8 + 0.2 * min(pulse, 1.0)) + 1.0;
    float clear = max(width, u.cornerRadius);
    float W = size.x, H = size.y;
    float x = min(clear, 0.5 * W);
    float y0 = clamp(clear, top, H - bottom), y1 = clamp(H - clear, y0, H - bottom);
    bool notch = u.notch.x > 0.0 && u.notch.y > 0.0;
    float notchBottom = notch ? u.notch.y : 0.0, notchGap = notch ? 0.5 * (W - u.notch.x) : W;
    if (!(H - top >= width && H - bottom - notchBottom >= max(width, bottom) && W - side >= width &&
          notchGap - side >= max(width, side)))
        return false;
    pieces[0] = vec4(0.0, 0.0, x, top);                  // round the corners: top
    pieces[1] = vec4(W - x, 0.0, W, top);
    pieces[2] = vec4(0.0, H - bottom, x, H);             // bottom
    pieces[3] = vec4(W - x, H - bottom, W, H);
    pieces[4] = vec4(0.0, top, side, y0);                // the sides' ends
    pieces[5] = vec4(0.0, y1, side, H - bottom);
    pieces[6] = vec4(W - side, top, W, y0);
    pieces[7] = vec4(W - side, y1, W, H - bottom);
    pieces[8] = vec4(x, 0.0, W - x, top);                // the middles: top, bottom, left, right
    pieces[9] = vec4(x, H - bottom, W - x, H);
    pieces[10] = vec4(0.0, y0, side, y1);
    pieces[11] = vec4(W - side, y0, W, y1);
    return true;
}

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
    vec4 pieces[12];
    if (u.style == 2 && glowEdgePieces(size, side, top, bottom, pieces)) {
        vec4 q = pieces[gl_VertexIndex / 6];
        p = q.z > q.x && q.w > q.y ? mix(q.xy, q.zw, unit) : vec2(0.0);
    } else if (gl_VertexIndex >= 48) {
        p = vec2(0.0);
    } else if (gl_VertexIndex >= 24) {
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
