#version 450
#extension GL_GOOGLE_include_directive : require
// Every kind of quad, premultiplied. Kind 9 (dust) is drawn by the dust pass and gives nothing.
#include "Lyrics.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Uniforms { SceneUniforms u; };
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
layout(location = 0) out vec4 colour;

float field(vec2 uv) { return texture(sampler2D(atlas, filtering), uv).r; }

// A word from the atlas: ink in the element's colour, a faint halo outside the edge, the cover
// through the ink when asked, clipped at the reveal edge.
vec4 glyph(SceneInstance s, vec2 uv) {
    float k = max(s.b.x, 1e-3);
    float spread = max(u.atlasSpread, 1.0);
    float perPixel = 0.5 / spread / k;  // field change over one scene pixel
    float edge = s.b.z > 0.0 ? s.b.z : 0.5;
    float f = field(uv);
    float ink = fieldCoverage(f, edge, perPixel);
    float halo = smoothstep(0.0, edge, f) * (1.0 - ink) * clamp(s.b.y, 0.0, 1.0);
    vec3 rgb = s.color.rgb;
    float coverMix = clamp(s.c.z, 0.0, 1.0);
    if (coverMix > 0.0) {
        vec3 under = texture(sampler2D(cover, filtering), scenePixel * u.cover.xy + u.cover.zw).rgb;
        rgb = mix(rgb, under * (0.8 + 0.4 * u.coverGain), coverMix);
    }
    float clip = s.c.w;
    bool hidden = (clip < 1000000.0 && local.x > clip) || (clip >= 2000000.0 && local.x < clip - 3000000.0);
    float a = hidden ? 0.0 : ink + halo * 0.35;
    return vec4(rgb * a, a);
}

void main() {
    SceneInstance s = SceneInstance(frame, basis, color, laneA, laneB, laneC);
    int kind = int(s.basis.z + 0.5);
    float opacity = clamp(s.basis.w, 0.0, 1.0);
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
    } else if (kind == 3 || kind == 4) {
        result = glyph(s, atlasUV);
    } else if (kind == 6) {  // rounded box, the fill's alpha carried in the colour
        vec2 halfBox = max(s.a.xy, vec2(0.0));
        float radius = clamp(s.a.z, 0.0, min(halfBox.x, halfBox.y));
        float soft = max(s.a.w, 0.75);
        vec2 q = abs(local) - halfBox + radius;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        float a = clamp(0.5 - d / soft, 0.0, 1.0) * s.color.a;
        result = vec4(s.color.rgb * a, a);
    } else if (kind == 7) {  // emoji sheet picture, already premultiplied
        result = texture(sampler2D(emoji, filtering), atlasUV);
    } else if (kind == 8) {  // glyph with its smear: samples along the trail
        vec2 trail = s.c.yz / max(u.atlasSize, vec2(1.0)) / max(s.b.x, 1e-3);
        SceneInstance g = s;
        g.c = vec4(0.0, 0.0, s.c.w, 1000000.0);
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 5; ++i) sum += glyph(g, atlasUV - trail * (float(i) / 4.0)) * (1.0 - float(i) * 0.15);
        result = sum / 3.5;
    }
    colour = result * opacity;
}
