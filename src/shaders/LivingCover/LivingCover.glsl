// The flowing gradient: the single-precision form of the core's picture function, evaluated at
// the corners of a 128 x 80 grid of cells. The record is LivingCoverUniforms (LivingCover.h).
#include "Bindings.glsl"

const int livingCoverColumns = 128;
const int livingCoverRows = 80;
const int livingCoverVertexCount = livingCoverColumns * livingCoverRows * 6;

#ifdef LIVING_COVER_RECORD
// Other passes read the same rows at another slot.
#ifndef LIVING_COVER_ROWS_BINDING
#define LIVING_COVER_ROWS_BINDING KERNEL_BUFFER(0)
#endif
layout(std430, binding = LIVING_COVER_ROWS_BINDING) readonly buffer LivingCoverUniforms { vec4 rows[33]; } cover;

vec2 latticePoint(int i) {
    vec4 row = cover.rows[17 + i / 2];
    return (i % 2 == 0) ? row.xy : row.zw;
}

vec2 drift(int i) {
    vec4 row = cover.rows[25 + i / 2];
    return (i % 2 == 0) ? row.xy : row.zw;
}

// One of eight unit gradients at odd multiples of 22.5 degrees, picked by the corner's hash:
// (a, b), (b, a), (-b, a), (-a, b), (-a, -b), (-b, -a), (b, -a), (a, -b). Built with selects
// rather than read from a constant array, which the CPU driver indexes lane by lane.
vec2 gradientAt(uint cx, uint cy) {
    uint key = ((cy & 255u) << 8) + (cx & 255u);
    uint h = key * 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    uint k = h & 7u;
    const float a = 0.9238795, b = 0.3826834;
    bool swapped = ((k + 1u) & 2u) != 0u;  // 1, 2, 5, 6
    vec2 g = swapped ? vec2(b, a) : vec2(a, b);
    g.x = (k - 2u) < 4u ? -g.x : g.x;  // 2, 3, 4, 5
    g.y = k >= 4u ? -g.y : g.y;
    return g;
}

uint cellOf(float v) { return uint(mod(v, 256.0)) & 255u; }

float fade(float s) { return s * s * s * (s * (6.0 * s - 15.0) + 10.0); }

float noise(float x, float y) {
    if (isnan(x) || isinf(x) || isnan(y) || isinf(y)) return 0.0;
    float xf = floor(x), yf = floor(y);
    float fx = x - xf, fy = y - yf;
    uint X = cellOf(xf), Y = cellOf(yf);
    vec2 g00 = gradientAt(X, Y), g10 = gradientAt(X + 1u, Y);
    vec2 g01 = gradientAt(X, Y + 1u), g11 = gradientAt(X + 1u, Y + 1u);
    float q00 = g00.x * fx + g00.y * fy;
    float q10 = g10.x * (fx - 1.0) + g10.y * fy;
    float q01 = g01.x * fx + g01.y * (fy - 1.0);
    float q11 = g11.x * (fx - 1.0) + g11.y * (fy - 1.0);
    float u = fade(fx), v = fade(fy);
    float a = q00 + (q10 - q00) * u, b = q01 + (q11 - q01) * u;
    return 1.4 * (a + (b - a) * v);
}

vec2 rotateOctave(vec2 v) { return vec2(2.03 * (0.8 * v.x - 0.6 * v.y), 2.03 * (0.6 * v.x + 0.8 * v.y)); }

float octaves(vec2 o1, vec2 d0, vec2 d1, vec2 d2) {
    vec2 o2 = rotateOctave(o1), o3 = rotateOctave(o2);
    return (4.0 / 7.0) * noise(o1.x + d0.x, o1.y + d0.y) + (2.0 / 7.0) * noise(o2.x + d1.x, o2.y + d1.y) +
           (1.0 / 7.0) * noise(o3.x + d2.x, o3.y + d2.y);
}

// The four spline weights of segment k; written with selects instead of indexing by k, which
// the CPU driver would turn into branches.
vec4 splineWeights(float t, float tension) {
    if (isnan(t)) t = 0.0;
    float x = 3.0 * clamp(t, 0.0, 1.0);
    float k = min(floor(x), 2.0);
    float s = x - k;
    float s2 = s * s, s3 = s2 * s;
    float h00 = 2.0 * s3 - 3.0 * s2 + 1.0, h10 = s3 - 2.0 * s2 + s, h01 = -2.0 * s3 + 3.0 * s2, h11 = s3 - s2;
    float m = tension / 2.0;
    const vec4 lane = vec4(0.0, 1.0, 2.0, 3.0);
    vec4 w = vec4(0.0);
    w -= m * h10 * vec4(equal(lane, vec4(max(k - 1.0, 0.0))));
    w += (h00 - m * h11) * vec4(equal(lane, vec4(k)));
    w += (h01 + m * h10) * vec4(equal(lane, vec4(k + 1.0)));
    w += m * h11 * vec4(equal(lane, vec4(min(k + 2.0, 3.0))));
    return w;
}

vec2 meshOffset(vec2 u, float tension) {
    vec4 wx = splineWeights(u.x, tension), wy = splineWeights(u.y, tension);
    vec2 o = vec2(0.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) o += latticePoint(r * 4 + c) * (wx[c] * wy[r]);
    return o;
}

float encodeSRGB(float c) {
    c = clamp(c, 0.0, 1.0);
    float e = c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
    return clamp(e, 0.0, 1.0);
}

// The picture at p (unit square, y down): warp, mesh, spline colour in OKLab, middle shade.
vec3 flowColour(vec2 p) {
    vec4 vp = cover.rows[0];
    vec4 motion = cover.rows[31];
    vec4 light = cover.rows[32];
    float aspect = vp.x / max(vp.y, 1.0);
    float zoom = motion.x, warpAmount = motion.y, frequency = motion.z, tension = motion.w;

    vec2 s = vec2(frequency * aspect * (p.x - 0.5), frequency * (p.y - 0.5));
    float fx = octaves(s, drift(0), drift(1), drift(2));
    float fy = octaves(s, drift(3), drift(4), drift(5));
    vec2 s2 = vec2(s.x + 1.6 * fx, s.y + 1.6 * fy);
    vec2 w = vec2(warpAmount * octaves(s2, drift(6), drift(7), drift(8)),
                  warpAmount * octaves(s2, drift(9), drift(10), drift(11)));

    vec2 q = vec2((p.x - 0.5) * zoom + 0.5 + zoom * (w.x / aspect), (p.y - 0.5) * zoom + 0.5 + zoom * w.y);
    vec2 o1 = meshOffset(q, tension);
    vec2 o2 = meshOffset(q - o1, tension);
    vec2 u = q - o2;
    u = vec2(clamp(isnan(u.x) ? 0.0 : u.x, 0.0, 1.0), clamp(isnan(u.y) ? 0.0 : u.y, 0.0, 1.0));

    vec4 wx = splineWeights(u.x, tension), wy = splineWeights(u.y, tension);
    vec3 lab = vec3(0.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) lab += (wx[c] * wy[r]) * cover.rows[1 + r * 4 + c].xyz;
    float L = lab.x, A = lab.y, B = lab.z;
    float l_ = L + 0.3963377774 * A + 0.2158037573 * B;
    float m_ = L - 0.1055613458 * A - 0.0638541728 * B;
    float s_ = L - 0.0894841775 * A - 1.2914855480 * B;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, sc = s_ * s_ * s_;
    vec3 rgb = vec3(encodeSRGB(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * sc),
                    encodeSRGB(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * sc),
                    encodeSRGB(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * sc));

    float dy = p.y - 0.45, dx = aspect * (p.x - 0.5);
    float shade = 1.0 - light.y * exp(-(dy * dy / 0.42 + dx * dx / 0.3));
    float dark = clamp(1.0 - light.x * shade, 0.0, 1.0);
    return rgb * (1.0 - dark);
}
#endif
