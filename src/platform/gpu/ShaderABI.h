#pragma once
// The calling convention between the CPU device and the shader library.
//
// The shader library is a shared object of C++ kernels (src/shaders/) loaded at run time. It is
// built against this header alone: everything here is plain data and inline code, so a kernel
// never calls into the device and the device never depends on how a kernel is written.
//
//   vertex function    void(const VertexIn&, VertexOut&)    vertex id, instance id, bindings
//                                                            -> clip-space position + varyings
//   fragment function  float4(FragmentIn&)                   interpolated varyings, textures,
//                                                            samplers, bindings -> colour
//                                                            (set in.discarded to drop the pixel)
//   compute function   void(const ComputeIn&)                one thread of the grid
//
// The library exports one C symbol, `vantor_shader_library` (see ShaderLibraryTable), that lists
// its functions by name. Every record here is shared by two separately built binaries, so its
// size and field offsets are pinned by static_asserts.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::gpu {

// Pixel formats of textures and render targets.
enum class PixelFormat : std::uint32_t {
    invalid = 0,
    r8Unorm = 1,
    rg8Unorm = 2,
    rgba8Unorm = 3,
    bgra8Unorm = 4,
    r16Float = 5,
    rg16Float = 6,
    rgba16Float = 7,
    rgba32Float = 8,
};

constexpr std::uint32_t bytesPerPixel(PixelFormat f) {
    switch (f) {
    case PixelFormat::r8Unorm: return 1;
    case PixelFormat::rg8Unorm: return 2;
    case PixelFormat::rgba8Unorm: return 4;
    case PixelFormat::bgra8Unorm: return 4;
    case PixelFormat::r16Float: return 2;
    case PixelFormat::rg16Float: return 4;
    case PixelFormat::rgba16Float: return 8;
    case PixelFormat::rgba32Float: return 16;
    case PixelFormat::invalid: break;
    }
    return 0;
}

namespace shader {

// ---- vectors -------------------------------------------------------------------------------

struct float2 {
    float x = 0, y = 0;
};
struct float3 {
    float x = 0, y = 0, z = 0;
};
struct alignas(16) float4 {
    float x = 0, y = 0, z = 0, w = 0;
};
struct uint2 {
    std::uint32_t x = 0, y = 0;
};
struct uint3 {
    std::uint32_t x = 0, y = 0, z = 0;
};
static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16);
static_assert(sizeof(uint2) == 8 && sizeof(uint3) == 12);

inline float2 operator+(float2 a, float2 b) { return {a.x + b.x, a.y + b.y}; }
inline float2 operator-(float2 a, float2 b) { return {a.x - b.x, a.y - b.y}; }
inline float2 operator*(float2 a, float2 b) { return {a.x * b.x, a.y * b.y}; }
inline float2 operator/(float2 a, float2 b) { return {a.x / b.x, a.y / b.y}; }
inline float2 operator*(float2 a, float s) { return {a.x * s, a.y * s}; }
inline float2 operator*(float s, float2 a) { return {a.x * s, a.y * s}; }
inline float3 operator+(float3 a, float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline float3 operator-(float3 a, float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float3 operator*(float3 a, float3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float3 operator*(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float3 operator*(float s, float3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline float4 operator+(float4 a, float4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline float4 operator-(float4 a, float4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline float4 operator*(float4 a, float4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
inline float4 operator*(float4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline float4 operator*(float s, float4 a) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

inline float dot(float2 a, float2 b) { return a.x * b.x + a.y * b.y; }
inline float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(float2 a) { return std::sqrt(dot(a, a)); }
inline float length(float3 a) { return std::sqrt(dot(a, a)); }
inline float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float saturate(float v) { return clamp(v, 0.0f, 1.0f); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline float4 mix(float4 a, float4 b, float t) { return a + (b - a) * t; }
inline float fract(float v) { return v - std::floor(v); }
inline float smoothstep(float e0, float e1, float x) {
    float t = saturate((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// ---- half floats ---------------------------------------------------------------------------

inline float halfToFloat(std::uint16_t h) {
    // Exponent rebias with the two special cases: infinity/NaN, and subnormals (renormalised by
    // a float subtraction instead of a loop).
    constexpr std::uint32_t shiftedExp = 0x7C00u << 13;
    std::uint32_t o = std::uint32_t(h & 0x7FFFu) << 13;
    std::uint32_t exp = shiftedExp & o;
    o += std::uint32_t(127 - 15) << 23;
    if (exp == shiftedExp) {
        o += std::uint32_t(128 - 16) << 23;
    } else if (exp == 0) {
        o += 1u << 23;
        float f;
        std::memcpy(&f, &o, 4);
        f -= 6.103515625e-05f;  // 2^-14
        std::memcpy(&o, &f, 4);
    }
    o |= std::uint32_t(h & 0x8000u) << 16;
    float f;
    std::memcpy(&f, &o, 4);
    return f;
}

inline std::uint16_t floatToHalf(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    std::uint32_t sign = (x >> 16) & 0x8000u;
    std::uint32_t absx = x & 0x7FFFFFFFu;
    if (absx >= 0x7F800000u) return std::uint16_t(sign | 0x7C00u | (absx > 0x7F800000u ? 0x200u : 0));
    if (absx >= 0x477FF000u) return std::uint16_t(sign | 0x7C00u);  // rounds past the largest half
    if (absx < 0x38800000u) {                                        // subnormal or zero
        if (absx < 0x33000000u) return std::uint16_t(sign);
        std::uint32_t e = absx >> 23;
        std::uint32_t m = (absx & 0x7FFFFFu) | 0x800000u;
        std::uint32_t shift = 126 - e;  // 14..24
        std::uint32_t half = m >> shift;
        std::uint32_t rem = m & ((1u << shift) - 1);
        std::uint32_t mid = 1u << (shift - 1);
        if (rem > mid || (rem == mid && (half & 1u))) ++half;
        return std::uint16_t(sign | half);
    }
    std::uint32_t rounded = absx + 0xFFFu + ((absx >> 13) & 1u);  // round to nearest even
    return std::uint16_t(sign | ((rounded - 0x38000000u) >> 13));
}

// ---- texels --------------------------------------------------------------------------------

inline float unorm8(std::uint8_t v) { return float(v) * (1.0f / 255.0f); }
inline std::uint8_t toUnorm8(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return std::uint8_t(v * 255.0f + 0.5f);
}

// One texel of `format` at `p` as (r, g, b, a); missing channels read as 0 and alpha as 1.
inline float4 loadTexel(PixelFormat format, const std::uint8_t* p) {
    switch (format) {
    case PixelFormat::r8Unorm: return {unorm8(p[0]), 0, 0, 1};
    case PixelFormat::rg8Unorm: return {unorm8(p[0]), unorm8(p[1]), 0, 1};
    case PixelFormat::rgba8Unorm: return {unorm8(p[0]), unorm8(p[1]), unorm8(p[2]), unorm8(p[3])};
    case PixelFormat::bgra8Unorm: return {unorm8(p[2]), unorm8(p[1]), unorm8(p[0]), unorm8(p[3])};
    case PixelFormat::r16Float: {
        std::uint16_t h[1];
        std::memcpy(h, p, 2);
        return {halfToFloat(h[0]), 0, 0, 1};
    }
    case PixelFormat::rg16Float: {
        std::uint16_t h[2];
        std::memcpy(h, p, 4);
        return {halfToFloat(h[0]), halfToFloat(h[1]), 0, 1};
    }
    case PixelFormat::rgba16Float: {
        std::uint16_t h[4];
        std::memcpy(h, p, 8);
        return {halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2]), halfToFloat(h[3])};
    }
    case PixelFormat::rgba32Float: {
        float4 v;
        std::memcpy(&v.x, p, 16);
        return v;
    }
    case PixelFormat::invalid: break;
    }
    return {0, 0, 0, 0};
}

inline void storeTexel(PixelFormat format, std::uint8_t* p, float4 c) {
    switch (format) {
    case PixelFormat::r8Unorm: p[0] = toUnorm8(c.x); return;
    case PixelFormat::rg8Unorm:
        p[0] = toUnorm8(c.x);
        p[1] = toUnorm8(c.y);
        return;
    case PixelFormat::rgba8Unorm:
        p[0] = toUnorm8(c.x);
        p[1] = toUnorm8(c.y);
        p[2] = toUnorm8(c.z);
        p[3] = toUnorm8(c.w);
        return;
    case PixelFormat::bgra8Unorm:
        p[0] = toUnorm8(c.z);
        p[1] = toUnorm8(c.y);
        p[2] = toUnorm8(c.x);
        p[3] = toUnorm8(c.w);
        return;
    case PixelFormat::r16Float: {
        std::uint16_t h = floatToHalf(c.x);
        std::memcpy(p, &h, 2);
        return;
    }
    case PixelFormat::rg16Float: {
        std::uint16_t h[2] = {floatToHalf(c.x), floatToHalf(c.y)};
        std::memcpy(p, h, 4);
        return;
    }
    case PixelFormat::rgba16Float: {
        std::uint16_t h[4] = {floatToHalf(c.x), floatToHalf(c.y), floatToHalf(c.z), floatToHalf(c.w)};
        std::memcpy(p, h, 8);
        return;
    }
    case PixelFormat::rgba32Float: std::memcpy(p, &c.x, 16); return;
    case PixelFormat::invalid: return;
    }
}

// ---- bindings ------------------------------------------------------------------------------

constexpr int maxBuffers = 31;
constexpr int maxTextures = 31;
constexpr int maxSamplers = 16;
constexpr int maxVaryings = 32;
constexpr int maxFlat = 4;

// Bytes bound at a buffer index (setBytes copies, setBuffer references a buffer at an offset).
// Unbound: data null, length 0. Writable only for compute (a buffer's own storage).
struct BufferBinding {
    void* data = nullptr;
    std::uint64_t length = 0;
};
static_assert(sizeof(BufferBinding) == 16 && offsetof(BufferBinding, length) == 8);

struct MipLevel {
    std::uint8_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bytesPerRow = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(MipLevel) == 24 && offsetof(MipLevel, width) == 8 && offsetof(MipLevel, bytesPerRow) == 16);

// A texture as a kernel sees it. Unbound: levels null, levelCount 0.
struct TextureBinding {
    PixelFormat format = PixelFormat::invalid;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t levelCount = 0;
    const MipLevel* levels = nullptr;
    bool bound() const { return levels != nullptr && levelCount > 0; }
};
static_assert(sizeof(TextureBinding) == 24 && offsetof(TextureBinding, levelCount) == 12 &&
              offsetof(TextureBinding, levels) == 16);

enum class Filter : std::uint8_t { nearest = 0, linear = 1 };
enum class MipFilter : std::uint8_t { notMipmapped = 0, nearest = 1, linear = 2 };
enum class AddressMode : std::uint8_t { clampToEdge = 0, repeat = 1, mirrorRepeat = 2, clampToZero = 3 };

struct SamplerDesc {
    Filter minFilter = Filter::nearest;
    Filter magFilter = Filter::nearest;
    MipFilter mipFilter = MipFilter::notMipmapped;
    AddressMode sAddress = AddressMode::clampToEdge;
    AddressMode tAddress = AddressMode::clampToEdge;
    std::uint8_t reserved[3] = {0, 0, 0};
    float lodMinClamp = 0.0f;
    float lodMaxClamp = 1000.0f;
};
static_assert(sizeof(SamplerDesc) == 16 && offsetof(SamplerDesc, lodMinClamp) == 8);

// Everything bound to one stage of one draw or dispatch.
struct Bindings {
    BufferBinding buffers[maxBuffers];
    TextureBinding textures[maxTextures];
    SamplerDesc samplers[maxSamplers];
};
static_assert(offsetof(Bindings, textures) == 16 * maxBuffers);
static_assert(offsetof(Bindings, samplers) == 16 * maxBuffers + 24 * maxTextures);
static_assert(sizeof(Bindings) == 16 * maxBuffers + 24 * maxTextures + 16 * maxSamplers);

// The record bound at `index` when at least sizeof(T) bytes are bound there, else a zeroed T:
// a kernel reading a short or missing binding gets zeros rather than reading past the end.
template <class T>
inline const T& bytesAt(const Bindings& b, int index) {
    static const T zero{};
    if (index < 0 || index >= maxBuffers) return zero;
    const BufferBinding& bb = b.buffers[index];
    if (bb.data == nullptr || bb.length < sizeof(T)) return zero;
    return *static_cast<const T*>(bb.data);
}
// Element i of an array of T bound at `index`; zeros past the end.
template <class T>
inline const T& elementAt(const Bindings& b, int index, std::uint64_t i) {
    static const T zero{};
    if (index < 0 || index >= maxBuffers) return zero;
    const BufferBinding& bb = b.buffers[index];
    if (bb.data == nullptr || bb.length / sizeof(T) <= i) return zero;
    return static_cast<const T*>(bb.data)[i];
}
// The whole array bound at `index` (count = whole elements); null when unbound.
template <class T>
inline T* arrayAt(const Bindings& b, int index, std::uint64_t& count) {
    count = 0;
    if (index < 0 || index >= maxBuffers) return nullptr;
    const BufferBinding& bb = b.buffers[index];
    if (bb.data == nullptr) return nullptr;
    count = bb.length / sizeof(T);
    return static_cast<T*>(bb.data);
}

// ---- texture access ------------------------------------------------------------------------

// Reads the texel at (x, y) of `level`; zeros outside the texture or when unbound.
inline float4 read(const TextureBinding& t, int x, int y, int level = 0) {
    if (!t.bound() || level < 0 || std::uint32_t(level) >= t.levelCount) return {};
    const MipLevel& l = t.levels[level];
    if (x < 0 || y < 0 || x >= l.width || y >= l.height) return {};
    return loadTexel(t.format, l.data + std::size_t(y) * l.bytesPerRow + std::size_t(x) * bytesPerPixel(t.format));
}

// Writes the texel at (x, y) of `level`; writes outside the texture are dropped.
inline void write(const TextureBinding& t, float4 c, int x, int y, int level = 0) {
    if (!t.bound() || level < 0 || std::uint32_t(level) >= t.levelCount) return;
    const MipLevel& l = t.levels[level];
    if (x < 0 || y < 0 || x >= l.width || y >= l.height) return;
    storeTexel(t.format, l.data + std::size_t(y) * l.bytesPerRow + std::size_t(x) * bytesPerPixel(t.format), c);
}

namespace detail {
// Applies an address mode to texel coordinate i of a level n texels wide; -1 means "outside"
// (clamp to zero).
inline int address(int i, int n, AddressMode mode) {
    if (static_cast<unsigned>(i) < static_cast<unsigned>(n)) return i;
    switch (mode) {
    case AddressMode::clampToEdge: return i < 0 ? 0 : n - 1;
    case AddressMode::repeat: {
        int m = i % n;
        return m < 0 ? m + n : m;
    }
    case AddressMode::mirrorRepeat: {
        int period = 2 * n;
        int m = i % period;
        if (m < 0) m += period;
        return m < n ? m : period - 1 - m;
    }
    case AddressMode::clampToZero: return -1;
    }
    return 0;
}

inline float safeCoord(float v) {
    // NaN and huge coordinates (a kernel's division by zero) sample a defined texel.
    if (!(v == v)) return 0.0f;
    return clamp(v, -1.0e6f, 1.0e6f);
}

inline float4 fetch(PixelFormat format, const MipLevel& l, int x, int y) {
    if (x < 0 || y < 0) return {0, 0, 0, 0};
    const std::uint8_t* p = l.data + std::size_t(y) * l.bytesPerRow;
    if (format == PixelFormat::rgba8Unorm) {
        p += std::size_t(x) * 4;
        return {unorm8(p[0]), unorm8(p[1]), unorm8(p[2]), unorm8(p[3])};
    }
    return loadTexel(format, p + std::size_t(x) * bytesPerPixel(format));
}

inline float4 sampleLevel(const TextureBinding& t, const SamplerDesc& s, float2 uv, int level, Filter filter) {
    const MipLevel& l = t.levels[level];
    float u = safeCoord(uv.x) * float(l.width);
    float v = safeCoord(uv.y) * float(l.height);
    if (filter == Filter::nearest) {
        return fetch(t.format, l, address(int(std::floor(u)), l.width, s.sAddress),
                     address(int(std::floor(v)), l.height, s.tAddress));
    }
    float fu = u - 0.5f, fv = v - 0.5f;
    float x0f = std::floor(fu), y0f = std::floor(fv);
    float ax = fu - x0f, ay = fv - y0f;
    int x0 = int(x0f), y0 = int(y0f);
    int xa = address(x0, l.width, s.sAddress), xb = address(x0 + 1, l.width, s.sAddress);
    int ya = address(y0, l.height, s.tAddress), yb = address(y0 + 1, l.height, s.tAddress);
    if ((t.format == PixelFormat::rgba8Unorm || t.format == PixelFormat::bgra8Unorm) && (xa | xb | ya | yb) >= 0) {
        // 8-bit texels blended with 8-bit weights in integers, converted once.
        const std::uint8_t* r0 = l.data + std::size_t(ya) * l.bytesPerRow;
        const std::uint8_t* r1 = l.data + std::size_t(yb) * l.bytesPerRow;
        const std::uint8_t *p00 = r0 + 4 * xa, *p10 = r0 + 4 * xb, *p01 = r1 + 4 * xa, *p11 = r1 + 4 * xb;
        std::uint32_t wx = std::uint32_t(ax * 256.0f + 0.5f), wy = std::uint32_t(ay * 256.0f + 0.5f);
        std::uint32_t v[4];
        for (int c = 0; c < 4; ++c) {
            std::uint32_t top = p00[c] * (256 - wx) + p10[c] * wx;
            std::uint32_t bottom = p01[c] * (256 - wx) + p11[c] * wx;
            v[c] = top * (256 - wy) + bottom * wy;
        }
        constexpr float k = 1.0f / (255.0f * 65536.0f);
        if (t.format == PixelFormat::bgra8Unorm) return {float(v[2]) * k, float(v[1]) * k, float(v[0]) * k, float(v[3]) * k};
        return {float(v[0]) * k, float(v[1]) * k, float(v[2]) * k, float(v[3]) * k};
    }
    float4 c00 = fetch(t.format, l, xa, ya), c10 = fetch(t.format, l, xb, ya);
    float4 c01 = fetch(t.format, l, xa, yb), c11 = fetch(t.format, l, xb, yb);
    return mix(mix(c00, c10, ax), mix(c01, c11, ax), ay);
}
}  // namespace detail

// Samples at normalised coordinates `uv` with a level of detail `lod` (0 = the full-size level).
inline float4 sample(const TextureBinding& t, const SamplerDesc& s, float2 uv, float lod = 0.0f) {
    if (!t.bound()) return {};
    if (!(lod == lod)) lod = 0.0f;
    lod = clamp(lod, s.lodMinClamp, s.lodMaxClamp);
    Filter filter = lod > 0.0f ? s.minFilter : s.magFilter;
    int maxLevel = int(t.levelCount) - 1;
    if (s.mipFilter == MipFilter::notMipmapped || maxLevel == 0) return detail::sampleLevel(t, s, uv, 0, filter);
    float l = clamp(lod, 0.0f, float(maxLevel));
    if (s.mipFilter == MipFilter::nearest) return detail::sampleLevel(t, s, uv, int(std::floor(l + 0.5f)), filter);
    int l0 = int(std::floor(l));
    int l1 = std::min(l0 + 1, maxLevel);
    float f = l - float(l0);
    float4 a = detail::sampleLevel(t, s, uv, l0, filter);
    if (f <= 0.0f || l1 == l0) return a;
    return mix(a, detail::sampleLevel(t, s, uv, l1, filter), f);
}

// Level of detail for a footprint whose texture-coordinate derivatives per pixel are dx and dy.
inline float lodFor(const TextureBinding& t, float2 dx, float2 dy) {
    float2 size{float(t.width), float(t.height)};
    float2 a = dx * size, b = dy * size;
    float m = std::max(dot(a, a), dot(b, b));
    if (!(m > 0.0f)) return 0.0f;
    return 0.5f * std::log2(m);
}

// ---- stage records -------------------------------------------------------------------------

struct VertexIn {
    std::uint32_t vertexID = 0;
    std::uint32_t instanceID = 0;
    const Bindings* bindings = nullptr;
};
static_assert(sizeof(VertexIn) == 16 && offsetof(VertexIn, bindings) == 8);

struct VertexOut {
    float4 position;                // clip space: x, y in -w...w (y up), z in 0...w
    float varyings[maxVaryings];    // interpolated (perspective-correct) for the fragment stage
    std::uint32_t flat[maxFlat];    // taken from the triangle's first vertex, not interpolated
};
static_assert(sizeof(VertexOut) == 16 + 4 * maxVaryings + 4 * maxFlat && offsetof(VertexOut, varyings) == 16);

struct FragmentIn {
    float4 position;                 // x, y: pixel centre (x + 0.5, y + 0.5); z: depth; w: 1 / clip w
    const float* varyings = nullptr; // `varyingCount` values of the vertex function
    const std::uint32_t* flat = nullptr;
    const Bindings* bindings = nullptr;
    // Screen-space gradients of the varyings: d(v/w)/dx, d(v/w)/dy per varying, then of 1/w.
    const float* planes = nullptr;
    std::uint32_t primitiveID = 0;
    std::uint32_t varyingCount = 0;
    bool frontFacing = true;
    bool discarded = false;          // set by the kernel to leave the pixel untouched
    bool affine = false;             // w is the same at every vertex: derivatives are constant
    std::uint8_t reserved = 0;
    // The last level of detail `sample` worked out on an affine triangle, and for what
    // (texture slot x 64 + u index); the device resets it for each triangle.
    mutable std::int32_t lodKey = -1;
    mutable float lod = 0.0f;

    // Derivatives of varying i along the pixel x and y axes (exact for the triangle).
    float dfdx(int i) const {
        float wx = planes[2 * varyingCount];
        return (planes[2 * i] - varyings[i] * wx) / position.w;
    }
    float dfdy(int i) const {
        float wy = planes[2 * varyingCount + 1];
        return (planes[2 * i + 1] - varyings[i] * wy) / position.w;
    }
    // Samples with the level of detail of the pixel's footprint; u and v are varyings uIndex
    // and uIndex + 1.
    float4 sample(int textureSlot, const SamplerDesc& s, int uIndex) const {
        const TextureBinding& t = bindings->textures[textureSlot];
        float u = varyings[uIndex], v = varyings[uIndex + 1];
        std::int32_t key = textureSlot * 64 + uIndex;
        if (!affine || lodKey != key) {
            float wx = planes[2 * varyingCount], wy = planes[2 * varyingCount + 1];
            float k = 1.0f / position.w;
            const float* pu = planes + 2 * uIndex;
            float2 dx{(pu[0] - u * wx) * k, (pu[2] - v * wx) * k};
            float2 dy{(pu[1] - u * wy) * k, (pu[3] - v * wy) * k};
            lod = lodFor(t, dx, dy);
            lodKey = key;
        }
        return shader::sample(t, s, {u, v}, lod);
    }
};
static_assert(offsetof(FragmentIn, varyings) == 16 && offsetof(FragmentIn, planes) == 40 &&
              offsetof(FragmentIn, primitiveID) == 48 && offsetof(FragmentIn, discarded) == 57 &&
              offsetof(FragmentIn, affine) == 58 && offsetof(FragmentIn, lodKey) == 60 &&
              offsetof(FragmentIn, lod) == 64 && sizeof(FragmentIn) == 80);

struct ComputeIn {
    uint3 position;                  // thread position in grid
    uint3 gridSize;                  // threads in the grid
    uint3 threadgroupPosition;       // threadgroup position in grid
    uint3 positionInThreadgroup;     // thread position in threadgroup
    uint3 threadsPerThreadgroup;
    std::uint32_t reserved = 0;
    const Bindings* bindings = nullptr;
};
static_assert(offsetof(ComputeIn, gridSize) == 12 && offsetof(ComputeIn, threadsPerThreadgroup) == 48 &&
              offsetof(ComputeIn, bindings) == 64 && sizeof(ComputeIn) == 72);

using VertexFunction = void (*)(const VertexIn&, VertexOut&);
using FragmentFunction = float4 (*)(FragmentIn&);
using ComputeFunction = void (*)(const ComputeIn&);

enum class FunctionKind : std::uint32_t { vertex = 1, fragment = 2, kernel = 3 };

struct FunctionEntry {
    const char* name = nullptr;
    FunctionKind kind = FunctionKind::vertex;
    std::uint32_t varyingCount = 0;  // vertex functions: varyings written (0...maxVaryings)
    void* function = nullptr;        // one of the three function types above
};
static_assert(sizeof(FunctionEntry) == 24 && offsetof(FunctionEntry, function) == 16);

// What the library's one exported symbol returns. `abiVersion` and the record sizes let the
// device refuse a library built against another version of this header.
constexpr std::uint32_t abiVersion = 1;

struct ShaderLibraryTable {
    std::uint32_t abiVersion = 0;
    std::uint32_t bindingsSize = 0;
    std::uint32_t fragmentInSize = 0;
    std::uint32_t vertexOutSize = 0;
    const FunctionEntry* functions = nullptr;
    std::uint64_t functionCount = 0;
};
static_assert(sizeof(ShaderLibraryTable) == 32 && offsetof(ShaderLibraryTable, functions) == 16);

constexpr const char* registrationSymbol = "vantor_shader_library";
using RegistrationFunction = const ShaderLibraryTable* (*)();

}  // namespace shader
}  // namespace platform::gpu
