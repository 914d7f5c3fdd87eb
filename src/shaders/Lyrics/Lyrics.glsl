// The records of the lyrics passes (core/Lyrics/SceneRecords.h holds the same layouts) and the
// shading they share.
#ifndef VANTOR_LYRICS_GLSL
#define VANTOR_LYRICS_GLSL
#include "Bindings.glsl"

struct SceneInstance {
    vec4 frame;  // centre, half size (scene pixels)
    vec4 basis;  // turn (cos, sin), kind, opacity
    vec4 color;
    vec4 a;
    vec4 b;
    vec4 c;
};

struct SceneUniforms {
    vec2 sceneSize;
    vec2 atlasSize;
    float atlasSpread;
    float time;
    float coverGain;
    float zero;
    vec4 cover;  // texture coordinate = pixel * xy + zw
};

struct BloomUniforms {
    vec2 texel;
    float threshold;
    float one;
    vec2 matching;
};

struct ComposeUniforms {
    vec2 outputSize;
    float time;
    int mode;
    vec4 cover;
    vec4 tone;
    vec4 accent;
    vec4 secondary;
    vec4 lens;
    vec4 lensStrength;
    vec4 clockBand;
    vec4 scene;
    vec4 sceneFade;
    vec4 pointWordShade;
    vec4 words;
    vec4 flowSwitch;
    vec4 glass;
    vec4 depth;
};

struct DustUniforms {
    vec2 sceneSize;
    vec2 centre;
    vec4 extent;  // particle radius, em, seconds since the line's base time, seconds since its break
    float time;
    float opacity;
    float clip;
    float zero;
    vec4 colour;
    vec4 a;
    vec4 b;
    vec4 c;
};

struct DustParticle {
    vec2 target;
    vec2 word;
    vec4 seed;
};

// Corners of a 4-vertex strip: (-1, -1), (1, -1), (-1, 1), (1, 1).
vec2 stripCorner(int vertex) { return vec2((vertex & 1) == 0 ? -1.0 : 1.0, (vertex & 2) == 0 ? -1.0 : 1.0); }

// Scene pixels (y down) to clip space (y up).
vec4 clipPosition(vec2 pixel, vec2 size) {
    return vec4(pixel.x / max(size.x, 1.0) * 2.0 - 1.0, 1.0 - pixel.y / max(size.y, 1.0) * 2.0, 0.0, 1.0);
}

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The atlas field: 0.5 on the glyph's edge, 0.05 a pixel (spread 10).
float fieldCoverage(float field, float edge, float fieldPerPixel) {
    return clamp((field - edge) / max(fieldPerPixel, 1e-4) + 0.5, 0.0, 1.0);
}

// How far a rounded box's glow reaches past the box: b.x when the style gives it, else the room
// its quad leaves around the box.
float boxGlowReach(SceneInstance s) {
    float room = min(s.frame.z - s.a.x, s.frame.w - s.a.y);
    return max(s.b.x > 0.0 ? s.b.x : room, 1.0);
}

// The quad of a rounded box grows to hold its glow and its lean, so neither is cut off.
vec2 boxQuadHalf(SceneInstance s) {
    vec2 half_ = s.frame.zw;
    if (s.color.a > 0.0) half_ = max(half_, max(s.a.xy, vec2(0.0)) + vec2(boxGlowReach(s) + 1.0));
    half_.x += abs(s.c.x) * max(s.a.y, 0.0);
    return half_;
}

// A star's light ends a rim's width past its radius (the fragment stage's star); styles give it a
// quad several times that wide, so its quad is cut to the light: the pixels left out were
// shaded to zero. A radius that is no number keeps the quad.
vec2 starQuadHalf(SceneInstance s) {
    float r = max(s.a.x, 0.5);
    float reach = r + max(r * 0.6, 0.75) + 1.0;
    return vec2(reach < abs(s.frame.z) ? reach * sign(s.frame.z) : s.frame.z,
                reach < abs(s.frame.w) ? reach * sign(s.frame.w) : s.frame.w);
}

#endif
