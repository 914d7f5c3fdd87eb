#version 450
#extension GL_GOOGLE_include_directive : require
// The backdrop grid: the flowing colours evaluated at the corners of 32 x 20 cells and carried
// to the pixels between them (the colours are smooth at that scale). The CPU driver shades
// vertices on one thread, so the renderer draws the grid's vertices alone; any past it are put
// outside the clip volume at once, without evaluating anything.
#define LIVING_COVER_RECORD
#define LIVING_COVER_ROWS_BINDING VERTEX_BUFFER(1)
#include "LivingCover/LivingCover.glsl"
#include "Lyrics.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Compose { ComposeUniforms record; };
layout(location = 0) out vec2 unit;
layout(location = 1) out vec3 flow;
// What the backdrop reads of the compose record, flat: output size, flowing switch, mode; the
// cover mapping; the tone; the glass's sharpness.
layout(location = 2) flat out vec4 backdropLanes[4];

const int columns = 32, rows = 20;
const vec2 quad[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));

void main() {
    int id = gl_VertexIndex;
    backdropLanes[0] = vec4(record.outputSize, record.flowSwitch.x, float(record.mode));
    backdropLanes[1] = record.cover;
    backdropLanes[2] = record.tone;
    backdropLanes[3] = vec4(record.glass.y, 0.0, 0.0, 0.0);
    if (id >= columns * rows * 6) {
        unit = vec2(0.0);
        flow = vec3(0.0);
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    int cell = id / 6;
    vec2 p = (vec2(float(cell % columns), float(cell / columns)) + quad[id % 6]) / vec2(columns, rows);
    unit = p;
    // Rows of zeros: the flowing colours are off.
    flow = cover.rows[0].x > 0.0 ? flowColour(p) : vec3(0.0);
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
