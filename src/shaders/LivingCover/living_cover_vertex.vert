#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// One cell corner of the grid per vertex (a triangle list, no vertex buffer); its colour comes
// from the corners texture at vertex texture 0 and is interpolated across the cell.
#include "LivingCover.glsl"

layout(binding = VERTEX_TEXTURE(0)) uniform texture2D corners;
layout(location = 0) out vec3 colour;

const int cornerX[6] = int[6](0, 1, 0, 1, 1, 0);
const int cornerY[6] = int[6](0, 0, 1, 0, 1, 1);

void main() {
    int id = gl_VertexIndex % livingCoverVertexCount;
    int cell = id / 6, corner = id % 6;
    ivec2 c = ivec2(cell % livingCoverColumns + cornerX[corner], cell / livingCoverColumns + cornerY[corner]);
    vec2 p = vec2(c) / vec2(livingCoverColumns, livingCoverRows);
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
    colour = texelFetch(corners, c, 0).rgb;
}
