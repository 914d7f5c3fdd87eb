// The mode-0 backdrop: the cover (or its flowing colours) darkened toward the tone, shared by the
// full-size compose and the half-size backdrop pass.
#ifndef VANTOR_LYRICS_BACKDROP_GLSL
#define VANTOR_LYRICS_BACKDROP_GLSL
#include "Lyrics.glsl"
#define LIVING_COVER_RECORD
#define LIVING_COVER_ROWS_BINDING FRAGMENT_BUFFER(1)
#include "LivingCover/LivingCover.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Compose { ComposeUniforms u; };
layout(binding = FRAGMENT_TEXTURE(2)) uniform texture2D sharpCover;
layout(binding = FRAGMENT_TEXTURE(3)) uniform texture2D softCover;
layout(binding = FRAGMENT_TEXTURE(4)) uniform texture2D subjectMask;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;

vec2 coverUV(vec2 pixel) { return pixel * u.cover.xy + u.cover.zw; }

// Premultiplied backdrop at an output pixel, before the words.
vec4 backdropAt(vec2 pixel) {
    if (u.mode == 2) return vec4(0.0, 0.0, 0.0, 1.0);
    if (u.mode == 3) return vec4(1.0);
    if (u.mode != 0) return vec4(0.0);
    vec3 rgb;
    if (u.flowSwitch.x > 0.5) {
        rgb = flowColour(pixel / max(u.outputSize, vec2(1.0)));
    } else {
        vec2 uv = coverUV(pixel);
        vec3 soft = texture(sampler2D(softCover, filtering), uv).rgb;
        vec3 sharp = texture(sampler2D(sharpCover, filtering), uv).rgb;
        rgb = mix(soft, sharp, clamp(u.glass.y, 0.0, 1.0));
    }
    // The tone's alpha is how far the picture is darkened toward it (the scrim).
    rgb = mix(rgb, u.tone.rgb, clamp(u.tone.a, 0.0, 1.0));
    return vec4(rgb, 1.0);
}
#endif
