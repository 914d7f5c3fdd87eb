#version 450
#extension GL_GOOGLE_include_directive : require
// Brush strokes at the output size: a jittered grid of dabs, one per cell of the stroke width,
// each an ellipse laid along the local orientation (longer where the picture has a clear
// direction), carrying the filtered colour at its centre; the topmost dab under a pixel wins.
// Alpha is the paint's height (0...0.25): a low dome across the dab with bristle ridges along
// it, which the lighting pass turns into relief. Where no dab reaches, the filtered picture lies flat.
#include "OilPaint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D filtered;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D orientation;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(2)) writeonly uniform image2D strokes;

ivec2 paintTexel(vec2 outputPoint) {
    return clamp(ivec2(outputPoint / max(u.colour.w, 1e-3)), ivec2(0), paintSize() - 1);
}

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (p.x >= outputSize().x || p.y >= outputSize().y) return;
    vec2 at = vec2(p) + 0.5;
    vec4 here = texelFetch(sampler2D(filtered, filtering), paintTexel(at), 0);
    float cell = max(u.stroke.z, 2.0);
    float aspect = max(u.shape.x, 1.0);
    float salt = seedSalt();
    vec2 home = floor(at / cell);
    float best = -1.0;
    ivec2 winner = ivec2(-1);
    float height = 0.0;
    // The background's dabs are wider, as its brush is bigger (the pixel's own cover mask picks).
    float width = mix(u.shape.y, u.stroke.z, here.a) * 0.5;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 id = home + vec2(i, j);
            vec2 centre = (id + 0.2 + 0.6 * vec2(oilHash(id + salt), oilHash(id.yx + salt * 1.3))) * cell;
            ivec2 t = paintTexel(centre);
            vec2 o = texelFetch(sampler2D(orientation, filtering), t, 0).xy;
            float halfLength = min(width * aspect * (0.55 + 0.45 * o.y), cell * 1.45);
            // Where the picture has no direction the brush wanders a little from dab to dab.
            float angle = o.x + (oilHash(id.yx * 2.3 + salt) - 0.5) * 1.2 * (1.0 - o.y);
            vec2 dir = vec2(cos(angle), sin(angle));
            vec2 d = at - centre;
            float along = dot(d, dir) / max(halfLength, 1.0);
            float across = dot(d, vec2(-dir.y, dir.x)) / max(width, 1.0);
            float r = along * along + across * across;
            float order = oilHash(id * 1.7 + salt);
            if (r < 1.0 && order > best) {
                best = order;
                winner = t;
                float bristles = 0.75 + 0.25 * sin(dot(d, vec2(-dir.y, dir.x)) / max(u.stroke.w, 0.5) * 3.14159 +
                                                   order * 40.0);
                float tail = 1.0 - 0.35 * smoothstep(0.2, 1.0, along);  // thinner paint where the brush lifts
                height = 0.25 * sqrt(1.0 - r) * bristles * tail;
            }
        }
    }
    // The winning dab's colour, read once.
    vec3 colour = here.rgb;
    if (winner.x >= 0) colour = mix(here.rgb, texelFetch(sampler2D(filtered, filtering), winner, 0).rgb, u.shape.z);
    imageStore(strokes, p, vec4(colour, height));
}
