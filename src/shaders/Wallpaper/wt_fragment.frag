#version 450
#extension GL_GOOGLE_include_directive : require
// One frame of a change of desktop picture. Each effect is a mask m from 0 (old) to 1 (new) that
// is exactly 0 everywhere at progress 0 and exactly 1 at progress 1, so the ends are the pictures
// themselves, filling the screen as the desktop does.
#include "WallpaperTransition.glsl"

layout(location = 0) flat in vec4 timing;
layout(location = 1) flat in vec4 scales;
layout(location = 2) flat in vec4 inkSeed;
layout(location = 3) flat in ivec2 modes;
layout(location = 4) flat in float upper;
// The record as wt_vertex hands it on: on lavapipe a fragment function reads its buffers lane by
// lane, flat inputs cost nothing per pixel.
WallpaperTransitionUniforms u;
layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D fromPicture;
layout(binding = FRAGMENT_TEXTURE(1)) uniform texture2D toPicture;
// With fetchTexels 2: textures 0 and 1 are the pictures at the frame's lower blur level, 2 and 3 at
// the upper one, each a copy of the target's size (wt_level).
layout(binding = FRAGMENT_TEXTURE(2)) uniform texture2D fromUpper;
layout(binding = FRAGMENT_TEXTURE(3)) uniform texture2D toUpper;
// Trilinear, clamped, its level range pinned by the renderer to the frame's mip level (2.5 sin(pi p)
// in the full dissolve, else 0): one level for all pixels, which lavapipe then works out once
// instead of for each group of pixels.
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;

layout(location = 0) out vec4 outColour;

// A pipeline made for one effect and form (0 or above) folds the others away: lavapipe runs every
// branch of a fragment function for every pixel. -1 takes them from the record.
layout(constant_id = 0) const int onlyEffect = -1;
layout(constant_id = 1) const int onlySimple = -1;
// 1: both pictures have the target's size and one level, so each pixel's filtered read lands on a
// texel's centre and is that texel; reading it as it is skips lavapipe's filtering, the same bytes.
// 2: the blurred read of the full dissolve, from copies of its two levels at the target's size,
// blended by `upper`: four plain reads in place of two trilinear ones (16 texels).
layout(constant_id = 2) const int fetchTexels = 0;

float hash12(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float valueNoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash12(i), b = hash12(i + vec2(1, 0)), c = hash12(i + vec2(0, 1)), d = hash12(i + vec2(1, 1));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

// Two octaves, 0...1.
float fbm(vec2 p) {
    float gain = 1.0 / max(u.detail * 0.5, 1.0);
    float sum = 0.0, amp = 1.0, total = 0.0;
    for (int i = 0; i < 2; ++i) {
        sum += amp * valueNoise(p);
        total += amp;
        p = p * 2.03 + vec2(17.1, 9.2);
        amp *= gain;
    }
    return sum / total;
}

// The mask of a field f in 0...1 at progress p with a soft edge of width w: 0 at p = 0, 1 at p = 1.
float sweep(float f, float p, float w) {
    float edge = p * (1.0 + 2.0 * w) - w;
    return smoothstep(f - w, f + w, edge);
}

vec2 filled(vec2 uv, vec2 scale) { return 0.5 + (uv - 0.5) * scale; }

void main() {
    u = WallpaperTransitionUniforms(timing.x, timing.y, modes.x, modes.y, timing.zw, scales.xy, vec2(0.0), scales.zw,
                                    vec2(0.0), inkSeed.xy, inkSeed.z, inkSeed.w);
    vec2 size = max(u.size, vec2(1.0));
    vec2 uv = gl_FragCoord.xy / size;
    float p = clamp(u.progress, 0.0, 1.0);
    vec2 offset = vec2(fract(u.seed * 0.6180339) * 97.0, fract(u.seed * 0.7548776) * 89.0);
    float shorter = min(size.x, size.y);
    vec2 square = gl_FragCoord.xy / shorter;  // the shorter side is 0...1
    int effect = onlyEffect >= 0 ? onlyEffect : u.effect;
    bool full = onlySimple >= 0 ? onlySimple == 0 : u.simple == 0;

    vec2 fromUV = filled(uv, u.fromScale), toUV = filled(uv, u.toScale);
    float m;

    if (effect == 1) {
        // Brush: strokes laid left to right in rows, each row a little late or early, with bristle
        // streaks along the strokes; the plain form is a soft wipe.
        float rows = max(u.detail, 1.0) * 2.0;
        float row = floor(square.y * rows);
        float lag = hash12(vec2(row, u.seed)) * 0.25;
        float f = clamp(uv.x * 0.75 + lag, 0.0, 1.0);
        if (full) f = clamp(f + (fbm(vec2(square.x * 3.0, square.y * rows * 6.0) + offset) - 0.5) * 0.2, 0.0, 1.0);
        m = sweep(f, p, full ? 0.04 : 0.1);
    } else if (effect == 2) {
        // Dissolve: the new picture appears through soft blotches; the full form blurs both
        // pictures a little mid-way (from their mipmaps).
        float f = full ? fbm(square * u.detail * 2.0 + offset) : hash12(floor(gl_FragCoord.xy / 4.0) + offset);
        m = sweep(f, p, full ? 0.12 : 0.2);
    } else if (effect == 3) {
        // Ink: spreads from the brightest part of the new picture, with a ragged edge.
        vec2 aspect = size / shorter;
        vec2 origin = (0.5 + (u.ink - 0.5) / max(u.toScale, vec2(1e-3))) * aspect;
        vec2 here = uv * aspect;
        vec2 far = max(origin, aspect - origin);
        float f = clamp(length(here - origin) / max(length(far), 1e-3), 0.0, 1.0);
        if (full) f = clamp(f + (fbm(square * u.detail + offset) - 0.5) * 0.25, 0.0, 1.0);
        m = sweep(f, p, full ? 0.05 : 0.08);
    } else {
        m = p;
    }

    if (p <= 0.0) m = 0.0;
    if (p >= 1.0) m = 1.0;
    // Blurred a little mid-way in the full dissolve, at the sampler's level; each picture read only
    // where it shows.
    vec4 older = vec4(0.0), newer = vec4(0.0);
    if (fetchTexels == 1) {
        ivec2 texel = ivec2(gl_FragCoord.xy);
        if (m < 1.0) older = texelFetch(sampler2D(fromPicture, filtering), texel, 0);
        if (m > 0.0) newer = texelFetch(sampler2D(toPicture, filtering), texel, 0);
    } else if (fetchTexels == 2) {
        ivec2 texel = ivec2(gl_FragCoord.xy);
        if (m < 1.0)
            older = mix(texelFetch(sampler2D(fromPicture, filtering), texel, 0),
                        texelFetch(sampler2D(fromUpper, filtering), texel, 0), upper);
        if (m > 0.0)
            newer = mix(texelFetch(sampler2D(toPicture, filtering), texel, 0),
                        texelFetch(sampler2D(toUpper, filtering), texel, 0), upper);
    } else {
        if (m < 1.0) older = textureLod(sampler2D(fromPicture, filtering), fromUV, 0.0);
        if (m > 0.0) newer = textureLod(sampler2D(toPicture, filtering), toUV, 0.0);
    }
    outColour = mix(older, newer, m) * clamp(u.alpha, 0.0, 1.0);
}
