// The flowing gradient drawn live: the mesh is evaluated at the vertices of a fine grid and
// the colour interpolated across each cell, so a frame costs 61 440 evaluations instead of
// one per pixel. The maths is the single-precision form of the core's picture function.
#include "shaders/LivingCover.h"

#include <cmath>
#include <cstdint>

#include "shaders/Registry.h"

namespace tolvin::shaders {
namespace {

// Reads the record's packed pairs, two to a row: even indices in x and y, odd ones in z and w.
// point(5) is row 19, z and w; drift(11) is row 30, z and w. It only borrows the rows.
struct Flow {
    const float4* r;
    float2 point(int i) const {
        const float4& row = r[17 + i / 2];
        return (i % 2 == 0) ? float2{row.x, row.y} : float2{row.z, row.w};
    }
    float2 drift(int i) const {
        const float4& row = r[25 + i / 2];
        return (i % 2 == 0) ? float2{row.x, row.y} : float2{row.z, row.w};
    }
};

// Eight unit vectors 45 degrees apart, starting at 22.5 degrees, so none lies along an axis.
const float kGradients[8][2] = {{0.9238795f, 0.3826834f},   {0.3826834f, 0.9238795f},   {-0.3826834f, 0.9238795f},
                                {-0.9238795f, 0.3826834f},  {-0.9238795f, -0.3826834f}, {-0.3826834f, -0.9238795f},
                                {0.3826834f, -0.9238795f},  {0.9238795f, -0.3826834f}};

// Gradient noise: each corner of the cell contributes its gradient's dot product with the distance
// to it, and the four are blended. The result is 0 at whole coordinates. Infinite or NaN input
// returns 0 before it can reach the integer conversion, which is undefined for it.
float noise(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    float xf = std::floor(x), yf = std::floor(y);
    float fx = x - xf, fy = y - yf;
    // Wraps a cell coordinate into 0 to 255, negatives included: -1 becomes 255. The pattern
    // therefore repeats every 256 units.
    auto cell = [](float v) {
        float m = std::fmod(v, 256.0f);
        if (m < 0) m += 256.0f;
        return std::uint32_t(m) & 255u;
    };
    std::uint32_t X = cell(xf), Y = cell(yf);
    // Picks a gradient by hashing the cell. The mask turns the neighbour of 255 into 0, so the
    // noise has no seam where it wraps.
    auto grad = [](std::uint32_t cx, std::uint32_t cy) -> const float* {
        std::uint32_t key = ((cy & 255u) << 8) + (cx & 255u);
        std::uint32_t h = key * 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        return kGradients[h % 8];
    };
    const float* g00 = grad(X, Y);
    const float* g10 = grad(X + 1, Y);
    const float* g01 = grad(X, Y + 1);
    const float* g11 = grad(X + 1, Y + 1);
    float q00 = g00[0] * fx + g00[1] * fy;
    float q10 = g10[0] * (fx - 1) + g10[1] * fy;
    float q01 = g01[0] * fx + g01[1] * (fy - 1);
    float q11 = g11[0] * (fx - 1) + g11[1] * (fy - 1);
    // The slope and curvature of this curve are 0 at both ends, which hides the cell borders.
    auto fade = [](float s) { return s * s * s * (s * (6 * s - 15) + 10); };
    float u = fade(fx), v = fade(fy);
    float a = q00 + (q10 - q00) * u, b = q01 + (q11 - q01) * u;
    return 1.4f * (a + (b - a) * v);
}

// Turns by the angle with cosine 0.8 and sine 0.6 and scales by 2.03, so successive octaves do not
// line up on one grid.
float2 rotate(float2 v) { return {2.03f * (0.8f * v.x - 0.6f * v.y), 2.03f * (0.6f * v.x + 0.8f * v.y)}; }

// Sums three octaves, each with half the weight of the one before; the weights add up to 1. Each
// layer has its own drift.
float octaves(float2 o1, float2 d0, float2 d1, float2 d2) {
    float2 o2 = rotate(o1), o3 = rotate(o2);
    return (4.0f / 7) * noise(o1.x + d0.x, o1.y + d0.y) + (2.0f / 7) * noise(o2.x + d1.x, o2.y + d1.y) +
           (1.0f / 7) * noise(o3.x + d2.x, o3.y + d2.y);
}

// Cubic Hermite weights of four evenly spaced controls at t; they sum to 1. For t = 0.5 and
// tension 1, k is 1 and s is 0.5, giving -0.0625, 0.5625, 0.5625, -0.0625. NaN counts as 0.
void weights(float t, float tension, float w[4]) {
    if (!(t == t)) t = 0;
    float x = 3 * clamp(t, 0.0f, 1.0f);
    // The cap keeps t = 1 in the last segment: k is 2 and s is 1, so the whole weight falls on
    // w[3].
    int k = std::min(int(std::floor(x)), 2);
    float s = x - float(k);
    float s2 = s * s, s3 = s2 * s;
    float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    float m = tension / 2;
    w[0] = w[1] = w[2] = w[3] = 0;
    // At the ends the missing neighbour is replaced by the edge control, which is why these two
    // lines accumulate instead of assigning.
    w[std::max(k - 1, 0)] -= m * h10;
    w[k] += h00 - m * h11;
    w[k + 1] += h01 + m * h10;
    w[std::min(k + 2, 3)] += m * h11;
}

float2 offset(const Flow& f, float2 u, float tension) {
    float wx[4], wy[4];
    weights(u.x, tension, wx);
    weights(u.y, tension, wy);
    float2 o{0, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) o = o + f.point(r * 4 + c) * (wx[c] * wy[r]);
    return o;
}

// Clamps before the power as well, because the spline can overshoot and a negative base would give
// NaN.
float encode(float c) {
    c = clamp(c, 0.0f, 1.0f);
    float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return clamp(e, 0.0f, 1.0f);
}

// The picture at p (unit square, y down): warp, mesh, spline colour in OKLab, middle shade.
float3 flowColour(const float4* rows, float2 p) {
    const Flow f{rows};
    const float4& vp = rows[0];
    const float4& motion = rows[31];
    const float4& light = rows[32];
    float aspect = vp.x / std::max(vp.y, 1.0f);
    float zoom = motion.x, warpAmount = motion.y, frequency = motion.z, tension = motion.w;

    // Scaling x by the aspect keeps the noise's features equally wide and high on the screen.
    float2 s{frequency * aspect * (p.x - 0.5f), frequency * (p.y - 0.5f)};
    float fx = octaves(s, f.drift(0), f.drift(1), f.drift(2));
    float fy = octaves(s, f.drift(3), f.drift(4), f.drift(5));
    // The first pair of noise values displaces the position at which the second pair is sampled,
    // which bends the pattern into flowing shapes.
    float2 s2{s.x + 1.6f * fx, s.y + 1.6f * fy};
    float2 w{warpAmount * octaves(s2, f.drift(6), f.drift(7), f.drift(8)),
             warpAmount * octaves(s2, f.drift(9), f.drift(10), f.drift(11))};

    float2 q{(p.x - 0.5f) * zoom + 0.5f + zoom * (w.x / aspect), (p.y - 0.5f) * zoom + 0.5f + zoom * w.y};
    // The mesh moves u to u plus its offset, and the colour needs the u that lands on q. Two
    // fixed-point steps approximate it: the offset at q, then the offset at q - o1.
    float2 o1 = offset(f, q, tension);
    float2 o2 = offset(f, q - o1, tension);
    float2 u = q - o2;
    // A NaN is not equal to itself and becomes 0, so the weights get a coordinate within the unit
    // square.
    u = {clamp(u.x == u.x ? u.x : 0.0f, 0.0f, 1.0f), clamp(u.y == u.y ? u.y : 0.0f, 0.0f, 1.0f)};

    float wx[4], wy[4];
    weights(u.x, tension, wx);
    weights(u.y, tension, wy);
    float L = 0, A = 0, B = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const float4& col = rows[1 + r * 4 + c];
            float k = wx[c] * wy[r];
            L += k * col.x;
            A += k * col.y;
            B += k * col.z;
        }
    // OKLab to linear sRGB: undo the second matrix, cube, then apply the first; encode adds the
    // transfer curve.
    float l_ = L + 0.3963377774f * A + 0.2158037573f * B;
    float m_ = L - 0.1055613458f * A - 0.0638541728f * B;
    float s_ = L - 0.0894841775f * A - 1.2914855480f * B;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, sc = s_ * s_ * s_;
    float3 rgb{encode(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * sc),
               encode(-1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * sc),
               encode(-0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * sc)};

    // The darkening is strongest at (0.5, 0.45) and fades outwards. There, light.x = 0.5 and
    // light.y = 0.4 give shade 0.6 and dark 0.7, so the colour is multiplied by 0.3.
    float dy = p.y - 0.45f, dx = aspect * (p.x - 0.5f);
    float shade = 1 - light.y * std::exp(-(dy * dy / 0.42f + dx * dx / 0.3f));
    float dark = clamp(1 - light.x * shade, 0.0f, 1.0f);
    return rgb * (1 - dark);
}

// Derives the position from the vertex number, six per cell. Vertex 775 is corner 1 of cell 129,
// which is column 1, row 1, so p is (2/128, 1/80). Cells sharing a corner compute the same p and
// colour, so no edge shows between them.
void livingCoverVertex(const VertexIn& in, VertexOut& out) {
    static constexpr int cornerX[6] = {0, 1, 0, 1, 1, 0};
    static constexpr int cornerY[6] = {0, 0, 1, 0, 1, 1};
    const auto& u = bytesAt<LivingCoverUniforms>(*in.bindings, 0);
    std::uint32_t id = in.vertexID % std::uint32_t(livingCoverVertexCount);
    int cell = int(id / 6), corner = int(id % 6);
    int cx = cell % livingCoverColumns, cy = cell / livingCoverColumns;
    float2 p{float(cx + cornerX[corner]) / livingCoverColumns, float(cy + cornerY[corner]) / livingCoverRows};
    // Maps the unit square to clip space, turning y over because p counts downwards.
    out.position = {p.x * 2 - 1, 1 - p.y * 2, 0, 1};
    float3 c = flowColour(u.rows, p);
    out.varyings[0] = c.x;
    out.varyings[1] = c.y;
    out.varyings[2] = c.z;
}

float4 livingCoverFragment(FragmentIn& in) {
    return {saturate(in.varyings[0]), saturate(in.varyings[1]), saturate(in.varyings[2]), 1};
}

}  // namespace

// The 3 is the number of varyings livingCoverVertex writes and must change with it.
static const Registration registration{
    vertex("living_cover_vertex", livingCoverVertex, 3),
    fragment("living_cover_fragment", livingCoverFragment),
};

}  // namespace tolvin::shaders
