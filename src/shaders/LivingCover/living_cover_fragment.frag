#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The pixel's colour interpolated bilinearly between the four grid corners around it, read from
// the corners texture at fragment texture 0 (exact texels, no sampler filtering).
#include "LivingCover.glsl"

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D corners;
layout(location = 0) in vec2 unit;
layout(location = 0) out vec4 result;

void main() {
    const vec2 cells = vec2(livingCoverColumns, livingCoverRows);
    vec2 g = clamp(unit, 0.0, 1.0) * cells;
    vec2 cell = min(floor(g), cells - 1.0);
    vec2 f = g - cell;
    ivec2 c = ivec2(cell);
    vec3 c00 = texelFetch(corners, c, 0).rgb, c10 = texelFetch(corners, c + ivec2(1, 0), 0).rgb;
    vec3 c01 = texelFetch(corners, c + ivec2(0, 1), 0).rgb, c11 = texelFetch(corners, c + ivec2(1, 1), 0).rgb;
    vec3 colour = mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
    result = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
