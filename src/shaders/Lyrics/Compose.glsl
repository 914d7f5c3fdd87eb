// The final picture: backdrop, then the scene (premultiplied) with its bloom, placed in the
// scene rectangle.
#ifndef VANTOR_LYRICS_COMPOSE_GLSL
#define VANTOR_LYRICS_COMPOSE_GLSL
#define COMPOSE_RECORD_FLAT
#include "Backdrop.glsl"

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D sceneTexture;
layout(binding = FRAGMENT_TEXTURE(1)) uniform texture2D bloomTexture;
layout(binding = FRAGMENT_TEXTURE(5)) uniform texture2D halfBackdrop;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

// Whether the scene's target lies on the output's pixels one for one (filling it, or inside it at a
// whole pixel),
// so that a pixel of it is read as it is rather than filtered: -1 as the record says (sceneFade.y).
layout(constant_id = 3) const int fixedSceneFetch = -1;
bool sceneFetched() { return fixedSceneFetch >= 0 ? fixedSceneFetch == 1 : u.sceneFade.y > 0.5; }
// 1 for the pixels the frame's quads and the bloom being shown cannot reach, where the scene and
// the bloom are zero: they are not read (the renderer's scissors keep this form there).
layout(constant_id = 4) const int fixedEmptyScene = 0;

vec4 words(vec2 pixel) {
    if (fixedEmptyScene == 1) return vec4(0.0);
    vec4 rect = u.scene;
    vec2 s = (pixel - rect.xy) / max(rect.zw, vec2(1.0));
    if (any(lessThan(s, vec2(0.0))) || any(greaterThan(s, vec2(1.0)))) return vec4(0.0);
    vec4 w = sceneFetched() ? texelFetch(sampler2D(sceneTexture, filtering), ivec2(pixel - rect.xy), 0)
                            : texture(sampler2D(sceneTexture, filtering), s);
    vec4 glow = texture(sampler2D(bloomTexture, filtering), s);
    // Bloom adds light around what is bright; on white it would wash out, so it is kept faint
    // there. It spills onto what lies around the light, not over opaque ink, chips or plates,
    // whose colours were chosen to read against each other.
    int mode = frameMode();
    float bloomGain = (mode == 3 ? 0.15 : 0.6) * (1.0 - clamp(w.a, 0.0, 1.0));
    w.rgb += glow.rgb * bloomGain;
    w.a = clamp(w.a + luminance(glow.rgb) * bloomGain * (mode == 4 ? 1.0 : 0.0), 0.0, 1.0);
    // The words soften over the last sceneFade pixels toward the scene's edges.
    vec2 inside = min(pixel - rect.xy, rect.xy + rect.zw - pixel);
    float edge = u.sceneFade.x > 0.0 ? smoothstep(0.0, u.sceneFade.x, min(inside.x, inside.y)) : 1.0;
    return w * edge;
}

vec4 composite(vec4 back, vec2 pixel) {
    vec4 w = words(pixel);
    vec4 c = vec4(w.rgb + back.rgb * (1.0 - w.a), w.a + back.a * (1.0 - w.a));
    float a = clamp(c.a, 0.0, 1.0);
    return vec4(clamp(c.rgb, vec3(0.0), vec3(a)), a);
}
#endif
