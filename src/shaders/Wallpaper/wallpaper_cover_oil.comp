#version 450
#extension GL_GOOGLE_include_directive : require
// Lighting of the painted strokes: the paint's height becomes a normal (impasto), lit from the
// plan's light with ambient and a little gloss; the canvas weave shows through where paint is
// thin; colours are enriched, the corners darkened by the vignette, and the grain added.
#include "OilPaint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D strokes;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba8, binding = KERNEL_IMAGE(1)) writeonly uniform image2D picture;

float heightAt(ivec2 p) { return texelFetch(sampler2D(strokes, filtering), clamp(p, ivec2(0), outputSize() - 1), 0).a; }

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (p.x >= outputSize().x || p.y >= outputSize().y) return;
    vec4 s = texelFetch(sampler2D(strokes, filtering), p, 0);
    float dx = heightAt(p + ivec2(1, 0)) - heightAt(p - ivec2(1, 0));
    float dy = heightAt(p + ivec2(0, 1)) - heightAt(p - ivec2(0, 1));
    float impasto = u.light.x;
    // Light and normal both with y down the picture, as the plan gives the light.
    vec3 n = normalize(vec3(-dx * impasto, -dy * impasto, 1.0));
    vec3 l = normalize(vec3(u.light.y, u.light.z, u.light.w));
    float diffuse = max(dot(n, l), 0.0);
    float flat_ = max(l.z, 1e-3);
    float ambient = u.surface.x;
    float shade = ambient + (1.0 - ambient) * diffuse / flat_;
    vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
    float gloss = u.surface.y * pow(max(dot(n, h), 0.0), 24.0);

    vec3 c = s.rgb;
    float grey = luma(c);
    c = mix(vec3(grey), c, 1.0 + u.colour.x);  // richness
    c = c * shade + gloss;

    // The canvas: a woven pattern of the plan's period, strongest where the paint is thin.
    float period = max(u.surface.z, 1.0);
    vec2 w = (vec2(p) + 0.5) * 6.2831853 / period;
    float weave = sin(w.x) * sin(w.y) * 0.5 + 0.5 * sin(w.x + w.y * 0.5) * 0.2;
    c *= 1.0 + u.surface.w * 0.25 * weave * (1.0 - clamp(s.a / 0.25, 0.0, 1.0) * 0.7);

    vec2 q = (vec2(p) + 0.5) / vec2(outputSize()) - 0.5;
    c *= 1.0 - u.pass.z * 2.2 * dot(q, q);
    c += (oilHash(vec2(p) + seedSalt()) - 0.5) * 2.0 * u.pass.x;
    imageStore(picture, p, vec4(clamp(c, 0.0, 1.0), 1.0));
}
