#version 450
#extension GL_GOOGLE_include_directive : require
// Four trapezoids, two triangles each, tiling the band along the edges without overlap: the top
// one `topBand` deep (the notch's room), the others `band`. No vertex buffer.
#include "Glow.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Uniforms { GlowUniforms u; };

void main() {
    vec2 size = max(u.size, vec2(1.0));
    float side = clamp(u.band, 0.0, 0.5 * size.x);
    // The sides style lights only the left and right: its side pieces run the full height and the
    // top and bottom ones fall away.
    float top = u.style == 0 ? 0.0 : clamp(u.topBand, 0.0, 0.5 * size.y);
    float bottom = u.style == 0 ? 0.0 : clamp(u.band, 0.0, 0.5 * size.y);
    vec2 outer[4] = vec2[4](vec2(0.0, 0.0), vec2(size.x, 0.0), vec2(size.x, size.y), vec2(0.0, size.y));
    vec2 inner[4] = vec2[4](vec2(side, top), vec2(size.x - side, top), vec2(size.x - side, size.y - bottom),
                            vec2(side, size.y - bottom));
    int edge = gl_VertexIndex / 6;
    int corner = gl_VertexIndex % 6;
    int a = edge, b = (edge + 1) % 4;
    // Triangles (outer a, outer b, inner b) and (outer a, inner b, inner a).
    vec2 p = corner == 0 || corner == 3 ? outer[a] : corner == 1 ? outer[b] : corner == 5 ? inner[a] : inner[b];
    gl_Position = vec4(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0);
}
