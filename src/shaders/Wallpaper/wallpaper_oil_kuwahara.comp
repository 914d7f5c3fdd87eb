#version 450
#extension GL_GOOGLE_include_directive : require
// The anisotropic Kuwahara filter: eight sectors with polynomial weights over an ellipse that
// follows the local orientation, each sector's mean weighted by how little its colours vary.
// The ellipse is visited on a grid of at most 7 x 7 points of its unit disk (the points inside
// it only): every texel while the radius is 3 or less (exactly the circular filter when the
// picture is round), sparser and shifted per pixel by the seed above that, which bounds the cost
// at any size. The background (cover mask 0) is filtered with the bigger radius.
#include "OilPaint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D source;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D orientation;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(2)) writeonly uniform image2D filtered;

const int maxSteps = 3;

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    ivec2 size = paintSize();
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 centre = texelFetch(sampler2D(source, filtering), p, 0);
    vec2 o = texelFetch(sampler2D(orientation, filtering), p, 0).xy;
    float radius = max(mix(u.art.w, u.art.z, centre.a), 0.5);
    float alpha = max(u.kernel.y, 0.001);
    float A = clamp(o.y, 0.0, 1.0);
    float major = radius * (alpha + A) / alpha, minor = radius * alpha / (alpha + A);
    float zeta = u.stroke.x, eta = u.stroke.y;
    float hardness = u.kernel.z, sharpness = u.kernel.w;
    vec2 dir = vec2(cos(o.x), sin(o.x));
    mat2 toImage = mat2(dir, vec2(-dir.y, dir.x)) * mat2(major, 0.0, 0.0, minor);

    float R = ceil(radius);
    int K = int(min(R, float(maxSteps)));
    float stride = R / float(K);
    vec2 jitter = stride > 1.0 ? vec2(oilHash(vec2(p) + seedSalt()), oilHash(vec2(p.yx) + seedSalt() * 1.7)) - 0.5
                               : vec2(0.0);

    // Sectors 0-3 in the first lanes, 4-7 (the same turned by half a turn) in the second. Along
    // and across each sector's axis (at 0, 45, 90 and 135 degrees) are the point's coordinates
    // and their sum and difference scaled by sqrt(1/2). The spread needs only the sum of the
    // squared channels, so one sum of squares per sector serves the three channels.
    const float h = 0.70710678;
    vec4 mr0 = vec4(0.0), mg0 = vec4(0.0), mb0 = vec4(0.0), mr1 = vec4(0.0), mg1 = vec4(0.0), mb1 = vec4(0.0);
    vec4 s0 = vec4(0.0), s1 = vec4(0.0), w0 = vec4(0.0), w1 = vec4(0.0);
    float reach = radius / stride;  // the disk's radius in grid steps
    float step_ = stride / radius;
    for (int j = -K; j <= K; ++j) {
        // Only the grid points inside the disk: the row's span from its height.
        float y = float(j) + jitter.y;
        float span = sqrt(max(reach * reach - y * y, 0.0)) + 1e-4;
        int first = max(int(ceil(-span - jitter.x)), -K), last = min(int(floor(span - jitter.x)), K);
        for (int i = first; i <= last; ++i) {
            vec2 xy = (vec2(i, j) + jitter) * step_;
            float d2 = dot(xy, xy);
            if (d2 > 1.0) continue;
            vec2 offset = toImage * xy;
            ivec2 q = clamp(p + ivec2(round(offset)), ivec2(0), size - 1);
            vec3 v = texelFetch(sampler2D(source, filtering), q, 0).rgb;
            float sum_ = (xy.x + xy.y) * h, diff = (xy.y - xy.x) * h;
            vec4 along = vec4(xy.x, sum_, xy.y, diff);
            vec4 across = vec4(xy.y, diff, -xy.x, -sum_);
            vec4 base = zeta - eta * across * across;
            vec4 a0 = max(base + along, 0.0), a1 = max(base - along, 0.0);
            a0 *= a0;
            a1 *= a1;
            float t = dot(a0 + a1, vec4(1.0));
            if (t <= 0.0) continue;
            float g = exp(-3.0 * d2) / t;
            vec3 gv = g * v;
            float gvv = dot(gv, v);
            mr0 += gv.r * a0; mg0 += gv.g * a0; mb0 += gv.b * a0;
            mr1 += gv.r * a1; mg1 += gv.g * a1; mb1 += gv.b * a1;
            s0 += gvv * a0;
            s1 += gvv * a1;
            w0 += g * a0;
            w1 += g * a1;
        }
    }
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int half_ = 0; half_ < 2; ++half_) {
        vec4 W = half_ == 0 ? w0 : w1;
        vec4 has = step(vec4(1e-30), W);
        vec4 inv = has / max(W, vec4(1e-30));
        vec4 r = (half_ == 0 ? mr0 : mr1) * inv, g = (half_ == 0 ? mg0 : mg1) * inv, b = (half_ == 0 ? mb0 : mb1) * inv;
        vec4 variance = abs((half_ == 0 ? s0 : s1) * inv - (r * r + g * g + b * b)) / 3.0;
        vec4 a = has / (1.0 + pow(hardness * variance, vec4(0.5 * sharpness)));
        sum += vec3(dot(a, r), dot(a, g), dot(a, b));
        total += dot(a, vec4(1.0));
    }
    vec3 result = total > 0.0 ? sum / total : centre.rgb;
    imageStore(filtered, p, vec4(result, centre.a));
}
