#version 450
#extension GL_GOOGLE_include_directive : require
#include "Glow.glsl"

// The record comes flat from the vertex stage: the driver reads a storage buffer lane by lane in
// every pixel, which cost more than the shading itself.
layout(location = 0) flat in GlowConstants constants;
layout(location = GLOW_RECORD_LOCATION) flat in uvec4 record[GLOW_RECORD_ROWS];
layout(location = 0) out vec4 colour;
// The style a pipeline is made for (the record's when not set). The driver shades every branch of
// a condition it cannot see through, so one pipeline per style shades only its own.
layout(constant_id = 0) const int glowStyle = -1;
// The piece of the band a pipeline draws (glowAnyPiece unless set).
layout(constant_id = 1) const int glowPieceShaded = 0;

void main() {
    GlowUniforms u = glowUnpack(record);
    colour = glowShade(u, constants, gl_FragCoord.xy, glowStyle < 0 ? u.style : glowStyle, glowPieceShaded);
}
