#version 450
#extension GL_GOOGLE_include_directive : require
// Every kind of quad, premultiplied. Kind 9 (dust) is drawn by the dust pass and gives nothing.
#include "Lyrics.glsl"

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D atlas;
layout(binding = FRAGMENT_TEXTURE(1)) uniform texture2D cover;
layout(binding = FRAGMENT_TEXTURE(2)) uniform texture2D emoji;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;

layout(location = 0) in vec2 local;
layout(location = 1) in vec2 atlasUV;
layout(location = 2) in vec2 scenePixel;
layout(location = 3) flat in vec4 frame;
layout(location = 4) flat in vec4 basis;
layout(location = 5) flat in vec4 color;
layout(location = 6) flat in vec4 laneA;
layout(location = 7) flat in vec4 laneB;
layout(location = 8) flat in vec4 laneC;
layout(location = 9) flat in vec4 coverMapping;  // the record's cover, as the vertex stage passed it
layout(location = 10) flat in vec4 atlasLanes;   // atlas size, spread, cover gain
layout(location = 0) out vec4 colour;

// The kind when every quad of the draw has the same one (the pool lights' pass: 5), so that the CPU
// driver, which runs every kind's shading and texture reads for every pixel, runs that kind's
// only; -1: each quad's own.
layout(constant_id = 0) const int fixedKind = -1;
// 0 when no word or echo of the draw puts the cover in its ink: the cover is then not read.
layout(constant_id = 1) const int fixedCoverInInk = -1;

float field(vec2 uv) { return texture(sampler2D(atlas, filtering), uv).r; }

// The field's edge for a word's weight: 0.5 keeps the atlas's own outline, each 0.1 above it
// moves the edge half an atlas pixel outwards (0.9 is two pixels bolder; more fills the counters).
float weightedEdge(float weight) { return weight > 0.0 ? clamp(0.625 - 0.25 * weight, 0.4, 0.5) : 0.5; }

// A word from the atlas: ink in the element's colour, a faint halo outside the edge, the cover
// through the ink when asked, clipped at the reveal edge. `blur` (scene pixels) widens the edge's
// ramp, so a word out of focus softens without extra samples. `under` is the cover at the pixel.
vec4 glyph(SceneInstance s, vec2 uv, float weight, float blur, float coverMix, float clip, vec3 under) {
    float k = max(s.b.x, 1e-3);
    float spread = max(atlasLanes.z, 1.0);
    float perPixel = 0.5 / spread / k;  // field change over one scene pixel
    float edge = weightedEdge(weight);
    float f = field(uv);
    float ink = fieldCoverage(f, edge, perPixel * (1.0 + clamp(blur, 0.0, 64.0)));
    float halo = smoothstep(0.0, edge, f) * (1.0 - ink) * clamp(s.b.y, 0.0, 1.0);
    vec3 rgb = s.color.rgb;
    coverMix = fixedCoverInInk == 0 ? 0.0 : clamp(coverMix, 0.0, 1.0);
    if (coverMix > 0.0) rgb = mix(rgb, under * (0.8 + 0.4 * atlasLanes.w), coverMix);
    bool hidden = (clip < 1000000.0 && local.x > clip) || (clip >= 2000000.0 && local.x < clip - 3000000.0);
    float a = hidden ? 0.0 : ink + halo * 0.35;
    return vec4(rgb * a, a);
}

void main() {
    SceneInstance s = SceneInstance(frame, basis, color, laneA, laneB, laneC);
    int kind = fixedKind >= 0 ? fixedKind : int(s.basis.z + 0.5);
    float opacity = clamp(s.basis.w, 0.0, 1.0);
    // The CPU driver runs every branch for every pixel, so the texture reads are made once here
    // for all kinds: the cover under the pixel, and the atlas once for a word (kinds 3 and 4) or
    // five times along an echo's smear (kind 8). Words: b = (scale, halo, weight, blur), c.z the
    // cover in the ink, c.w the reveal; echoes: b = (scale, 2, smear blur), c.yz the trail, c.w
    // the cover in the ink.
    vec3 under = texture(sampler2D(cover, filtering), scenePixel * coverMapping.xy + coverMapping.zw).rgb;
    bool echo = kind == 8;
    vec2 trail = echo ? s.c.yz / max(atlasLanes.xy, vec2(1.0)) / max(s.b.x, 1e-3) : vec2(0.0);
    float weight = echo ? 0.7 : s.b.z, blur = echo ? s.b.z : s.b.w;
    float coverMix = echo ? s.c.w : s.c.z, clip = echo ? 1000000.0 : s.c.w;
    vec4 word = vec4(0.0);
    for (int i = 0; i < (echo ? 5 : 1); ++i)
        word += glyph(s, atlasUV - trail * (float(i) / 4.0), weight, blur, coverMix, clip, under) * (1.0 - float(i) * 0.15);
    if (echo) word /= 3.5;

    vec4 result = vec4(0.0);
    if (kind == 0) {  // star: a bright core and a soft rim
        float r = max(s.a.x, 0.5);
        float d = length(local);
        float a = clamp(1.0 - (d - r) / max(r * 0.6, 0.75), 0.0, 1.0);
        a = a * a;
        result = vec4(s.color.rgb * a, a);
    } else if (kind == 1) {  // segment along the axis, soft ends and sides
        float halfLength = max(s.a.x, 0.0), halfThickness = max(s.a.y, 0.25);
        vec2 q = vec2(max(abs(local.x) - halfLength, 0.0), local.y);
        float a = clamp(halfThickness + 0.5 - length(q), 0.0, 1.0);
        result = vec4(s.color.rgb * a, a);
    } else if (kind == 2 || kind == 5) {  // halo, light pool: a round falloff from the core
        float core = kind == 5 ? max(s.a.x, 1.0) : max(min(s.frame.z, s.frame.w) * 0.4, 1.0);
        float d = length(local) / core;
        float a = exp(-d * d * 0.9) * (1.0 - smoothstep(2.2, 2.6, d));
        result = vec4(s.color.rgb * a, a);
    } else if (kind == 3 || kind == 4 || kind == 8) {
        result = word;
    } else if (kind == 6) {  // rounded box: an opaque fill, colour.w the glow around it (0: none)
        vec2 halfBox = max(s.a.xy, vec2(0.0));
        float radius = clamp(s.a.z, 0.0, min(halfBox.x, halfBox.y));
        float soft = max(s.a.w, 1.0);
        // The highlighter leans while it slides: its top moves right by c.x per pixel of height.
        vec2 p = vec2(local.x + s.c.x * local.y, local.y);
        vec2 q = abs(p) - halfBox + radius;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        float fill = clamp(0.5 - d / soft, 0.0, 1.0);
        float glow = 0.0;
        float amount = clamp(s.color.a, 0.0, 1.0);
        if (amount > 0.0) {
            float reach = boxGlowReach(s);
            float t = clamp(max(d, 0.0) / reach, 0.0, 1.0);
            glow = amount * 0.5 * (1.0 - t) * (1.0 - t) * (1.0 - fill);
        }
        float a = fill + glow;
        result = vec4(s.color.rgb * a, a);
    } else if (kind == 7) {  // emoji sheet picture, already premultiplied
        result = texture(sampler2D(emoji, filtering), atlasUV);
    }
    colour = result * opacity;
}
