#version 450
#extension GL_GOOGLE_include_directive : require
// One cell corner of the grid per vertex (a triangle list, no vertex buffer); the colour is
// evaluated here and interpolated across the cell.
#include "LivingCover.glsl"

layout(location = 0) out vec3 colour;

const int cornerX[6] = int[6](0, 1, 0, 1, 1, 0);
const int cornerY[6] = int[6](0, 0, 1, 0, 1, 1);

void main() {
    int id = gl_VertexIndex % livingCoverVertexCount;
    int cell = id / 6, corner = id % 6;
    int cx = cell % livingCoverColumns, cy = cell / livingCoverColumns;
    vec2 p = vec2(float(cx + cornerX[corner]) / float(livingCoverColumns),
                  float(cy + cornerY[corner]) / float(livingCoverRows));
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
    colour = flowColour(p);
}
