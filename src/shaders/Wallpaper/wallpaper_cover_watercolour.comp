#version 450
#extension GL_GOOGLE_include_directive : require
// Pigment on paper. The wash, bled a little (entry 6) and bloomed towards its blurred form (16),
// is laid on the paper colour (20 to 22) as a transparent layer: thicker (13, at most 14) where
// pigment pools at the wash's edges (5) and in the paper's hollows (9), lifted (28) and left bare
// where the picture is brightest (12); chroma (15); pencil lines (17) where the picture changes
// more than a threshold (18), wobbling (27), fading outside the cover (19); the paper's relief
// (11) lit from the light (23 to 25). Eight reads a pixel.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D source;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D wash;
layout(binding = KERNEL_TEXTURE(2)) uniform texture2D blurred;
layout(binding = KERNEL_TEXTURE(3)) uniform texture2D paper;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba8, binding = KERNEL_IMAGE(4)) writeonly uniform image2D picture;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, outputSize())) return;
    ivec2 last = outputSize() - 1;
    vec2 at = vec2(p) + 0.5;
    vec2 texel = 1.0 / vec2(paintSize());
    float wetScale = max(styleAt(7), 1.0);
    vec2 bleed = vec2(valueNoise(at / wetScale * 2.0), valueNoise(at / wetScale * 2.0 + 31.0)) * styleAt(6);
    vec2 uv = paintUV(at + bleed);
    vec4 w = textureLod(sampler2D(wash, filtering), uv, 0.0);
    vec4 b = textureLod(sampler2D(blurred, filtering), uv, 0.0);
    float wobble = styleAt(27);
    vec2 lineUV = paintUV(at + vec2(valueNoise(at * 0.02), valueNoise(at * 0.02 + 7.0)) * wobble);
    vec3 s0 = textureLod(sampler2D(source, filtering), lineUV, 0.0).rgb;
    vec3 sx = textureLod(sampler2D(source, filtering), lineUV + vec2(texel.x, 0.0), 0.0).rgb;
    vec3 sy = textureLod(sampler2D(source, filtering), lineUV + vec2(0.0, texel.y), 0.0).rgb;
    float height = texelFetch(sampler2D(paper, filtering), p, 0).r;
    float hx = texelFetch(sampler2D(paper, filtering), min(p + ivec2(1, 0), last), 0).r;
    float hy = texelFetch(sampler2D(paper, filtering), min(p + ivec2(0, 1), last), 0).r;

    vec3 pigment = mix(w.rgb, b.rgb, clamp(styleAt(16), 0.0, 1.0) * 0.35);
    pigment = max(mix(vec3(luma(pigment)), pigment, 1.0 + styleAt(15)), 0.0);
    float edge = length(w.rgb - b.rgb);
    float thickness = styleAt(13) * (1.0 + styleAt(5) * edge * 3.0 + styleAt(9) * (0.5 - height));
    thickness *= 1.0 - styleAt(28) * 0.5;
    thickness *= 1.0 - smoothstep(styleAt(12), 1.0, luma(s0)) * 0.85;
    thickness = clamp(thickness, 0.0, max(styleAt(14), 0.0));
    vec3 paperColour = vec3(styleAt(20), styleAt(21), styleAt(22));
    vec3 c = paperColour * pow(clamp(pigment, vec3(0.02), vec3(1.0)), vec3(thickness));

    float change = max(length(sx - s0), length(sy - s0));
    float line = smoothstep(styleAt(18), styleAt(18) * 3.0, change) * styleAt(17) * smoothstep(styleAt(19), 1.0, w.a + 0.5);
    c *= 1.0 - 0.55 * line;

    float depth = styleAt(11);
    vec3 n = normalize(vec3(-(hx - height) * depth, -(hy - height) * depth, 1.0));
    vec3 l = normalize(vec3(styleAt(23), styleAt(24), styleAt(25)));
    c *= 1.0 + 0.35 * (dot(n, l) - l.z);
    imageStore(picture, p, vec4(finish(c, p), 1.0));
}
