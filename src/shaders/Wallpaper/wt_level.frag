#version 450
#extension GL_GOOGLE_include_directive : require
// One blur level of a picture as the change's full dissolve reads it, laid over the target pixel
// for pixel: the picture filling the target (its part from the record's `fromScale`), read at the
// sampler's pinned level. wt_fragment then reads two such copies texel for texel and blends them,
// which is the trilinear read between those levels without filtering in every frame.
#include "WallpaperTransition.glsl"

layout(location = 0) flat in vec4 timing;
layout(location = 1) flat in vec4 scales;

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D picture;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;

layout(location = 0) out vec4 outColour;

void main() {
    vec2 size = max(timing.zw, vec2(1.0));
    vec2 uv = gl_FragCoord.xy / size;
    outColour = textureLod(sampler2D(picture, filtering), 0.5 + (uv - 0.5) * scales.xy, 0.0);
}
