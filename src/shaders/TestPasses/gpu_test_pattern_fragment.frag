#version 450
#extension GL_GOOGLE_include_directive : require
#include "TestPasses.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Pattern { TestPatternUniforms u; };
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
    vec4 c = mix(u.left, u.right, clamp(uv.x, 0.0, 1.0));
    if (u.cell > 0.0 && gl_FragCoord.y < u.band) {
        int cx = int(gl_FragCoord.x / u.cell), cy = int(gl_FragCoord.y / u.cell);
        if ((cx + cy) % 2 == 1) c = u.checker;
    }
    colour = c;
}
