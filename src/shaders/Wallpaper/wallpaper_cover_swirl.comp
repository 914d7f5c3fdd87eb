#version 450
#extension GL_GOOGLE_include_directive : require
// Lighting of the swirl's dabs: the paint's height becomes a normal (impasto, entry 12), lit from
// the light (14 to 16) with ambient (17) and gloss (18); the canvas weave (23, 24) shows where the
// paint is thin; colours enriched (20), vignette and grain. Three reads of the strokes a pixel.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D strokes;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba8, binding = KERNEL_IMAGE(1)) writeonly uniform image2D picture;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, outputSize())) return;
    ivec2 last = outputSize() - 1;
    vec4 s = texelFetch(sampler2D(strokes, filtering), p, 0);
    float right = texelFetch(sampler2D(strokes, filtering), min(p + ivec2(1, 0), last), 0).a;
    float below = texelFetch(sampler2D(strokes, filtering), min(p + ivec2(0, 1), last), 0).a;
    float impasto = styleAt(12);
    // Steep steps where one dab ends over another are held back, or they light as one-pixel lines.
    vec2 slope = clamp(vec2(right - s.a, below - s.a) * 2.0 * impasto, -0.2, 0.2);
    vec3 n = normalize(vec3(-slope, 1.0));
    vec3 l = normalize(vec3(styleAt(14), styleAt(15), styleAt(16)));
    float ambient = styleAt(17);
    float shade = ambient + (1.0 - ambient) * max(dot(n, l), 0.0) / max(l.z, 1e-3);
    vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
    float gloss = styleAt(18) * pow(max(dot(n, h), 0.0), 24.0);

    vec3 c = s.rgb;
    c = mix(vec3(luma(c)), c, 1.0 + styleAt(20));
    c = c * shade + gloss;
    float period = max(styleAt(23), 1.0);
    vec2 w = (vec2(p) + 0.5) * 6.2831853 / period;
    float weave = sin(w.x) * sin(w.y);
    c *= 1.0 + styleAt(24) * 0.25 * weave * (1.0 - clamp(s.a / 0.25, 0.0, 1.0) * 0.7);
    imageStore(picture, p, vec4(finish(c, p), 1.0));
}
