// The mode-0 backdrop: the cover darkened toward the tone, shared by the full-size compose and
// the half-size backdrop pass (which also draws the flowing colours).
#ifndef VANTOR_LYRICS_BACKDROP_GLSL
#define VANTOR_LYRICS_BACKDROP_GLSL
#include "Lyrics.glsl"

#ifdef COMPOSE_RECORD_FLAT
// The record as the full-screen vertex stage passed it, flat: the CPU driver reads a storage
// buffer lane by lane in every pixel, a flat input once a triangle.
layout(location = 1) flat in ComposeUniforms u;
#elif defined(BACKDROP_RECORD_FLAT)
// The values of the record the backdrop reads, as its vertex stage passed them (flat).
layout(location = 2) flat in vec4 backdropLanes[4];
ComposeUniforms backdropRecord() {
    ComposeUniforms r;
    r.outputSize = backdropLanes[0].xy;
    r.flowSwitch = vec4(backdropLanes[0].z, 0.0, 0.0, 0.0);
    r.mode = int(backdropLanes[0].w);
    r.cover = backdropLanes[1];
    r.tone = backdropLanes[2];
    r.glass = vec4(0.0, backdropLanes[3].x, 0.0, 0.0);
    return r;
}
#define u backdropRecord()
#else
layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Compose { ComposeUniforms u; };
#endif
// What is the same for a whole frame, fixed when the pipeline is made so that the CPU driver, which
// runs both sides of every branch, runs only the side taken: the mode (-1: the record's), which
// cover pictures the mode-0 backdrop reads (-1: as the record's glass says, 0: the soft one only,
// 1: the sharp one only) and whether the flowing colours are on (-1: the record's, 0: off, 1: on).
layout(constant_id = 0) const int fixedMode = -1;
layout(constant_id = 1) const int fixedCover = -1;
layout(constant_id = 2) const int fixedFlow = -1;

int frameMode() { return fixedMode >= 0 ? fixedMode : u.mode; }
bool frameFlowing() { return fixedFlow >= 0 ? fixedFlow == 1 : u.flowSwitch.x > 0.5; }

layout(binding = FRAGMENT_TEXTURE(2)) uniform texture2D sharpCover;
layout(binding = FRAGMENT_TEXTURE(3)) uniform texture2D softCover;
layout(binding = FRAGMENT_TEXTURE(4)) uniform texture2D subjectMask;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;

vec2 coverUV(vec2 pixel) { return pixel * u.cover.xy + u.cover.zw; }

// The tone's alpha is how far the picture is darkened toward it (the scrim).
vec4 toned(vec3 rgb) { return vec4(mix(rgb, u.tone.rgb, clamp(u.tone.a, 0.0, 1.0)), 1.0); }

// Premultiplied backdrop at an output pixel, before the words.
vec4 backdropAt(vec2 pixel) {
    int mode = frameMode();
    if (mode == 2) return vec4(0.0, 0.0, 0.0, 1.0);
    if (mode == 3) return vec4(1.0);
    if (mode != 0) return vec4(0.0);
    vec2 uv = coverUV(pixel);
    float sharpness = fixedCover == 0 ? 0.0 : fixedCover == 1 ? 1.0 : clamp(u.glass.y, 0.0, 1.0);
    vec3 rgb = sharpness < 1.0 ? texture(sampler2D(softCover, filtering), uv).rgb : vec3(0.0);
    if (sharpness > 0.0) rgb = mix(rgb, texture(sampler2D(sharpCover, filtering), uv).rgb, sharpness);
    return toned(rgb);
}
#endif
