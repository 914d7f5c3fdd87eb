#version 450
#extension GL_GOOGLE_include_directive : require
// The direction the brush follows: along the picture's edges where it has a clear structure,
// elsewhere the eddies of a curl field (entry 4 its size, 5 its strength) turned slowly by the
// drift (7). Entry 6 weighs the picture's structure against the eddies. Stores the direction,
// how clear the structure is (0...1) and the cover's share.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D tensor;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D source;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(2)) writeonly uniform image2D flow;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, paintSize())) return;
    vec4 t = texelFetch(sampler2D(tensor, filtering), p, 0);
    float mask = texelFetch(sampler2D(source, filtering), p, 0).a;
    float E = t.x, G = t.y, F = t.z;
    float root = sqrt(max((E - G) * (E - G) + 4.0 * F * F, 0.0));
    float l1 = 0.5 * (E + G + root), l2 = 0.5 * (E + G - root);
    vec2 gradient = vec2(F, l1 - E);
    if (dot(gradient, gradient) < 1e-12) gradient = vec2(1.0, 0.0);
    vec2 tangent = normalize(vec2(-gradient.y, gradient.x));
    // Clear structure needs a direction and an edge strong enough to show: a faint gradient
    // (a sky) is left to the eddies.
    float clarity = l1 + l2 > 1e-6 ? (l1 - l2) / (l1 + l2) : 0.0;
    clarity *= smoothstep(1e-4, 1e-2, l1 + l2);

    // The eddies: the curl of smooth noise, so the field turns without sources or sinks.
    float eddy = max(styleAt(4), 1.0);
    vec2 q = (vec2(p) + 0.5) / eddy;
    float e = 0.35;
    float dx = fbm(q + vec2(e, 0.0)) - fbm(q - vec2(e, 0.0));
    float dy = fbm(q + vec2(0.0, e)) - fbm(q - vec2(0.0, e));
    vec2 swirl = vec2(dy, -dx) * styleAt(5);
    float turn = styleAt(7) * valueNoise(q * 0.25 + 3.7) * 3.14159;
    vec2 drift = vec2(cos(turn), sin(turn));
    swirl = length(swirl) > 1e-5 ? normalize(normalize(swirl) + drift * 0.3) : drift;
    if (dot(tangent, swirl) < 0.0) tangent = -tangent;
    float weight = styleAt(6) * smoothstep(0.15, 0.7, clarity) * mix(0.4, 1.0, mask);
    vec2 direction = normalize(mix(swirl, tangent, weight) + vec2(1e-5, 0.0));
    imageStore(flow, p, vec4(direction, clarity, mask));
}
