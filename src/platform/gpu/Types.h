/*
 * Defines pixel formats and converts single texels between their stored bytes and float4 on the
 * CPU. loadTexel and storeTexel switch on the format and go through unorm8 and toUnorm8 for 8-bit
 * channels or halfToFloat and floatToHalf for 16-bit floats, while 32-bit floats are copied as
 * they are. The vectors have fixed sizes checked at compile time, with arithmetic that works
 * component by component. Nothing here keeps state, so the functions can run on several threads at
 * once.
 */
#pragma once
// Plain values shared by the GPU layer and its users: pixel formats, small vectors for records
// that shaders read, half floats, and texel packing for reading pixels back.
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
    depth32Float = 9,  // depth attachments only
};

// The format's name in messages and logs.
constexpr const char* formatName(PixelFormat f) {
    switch (f) {
    case PixelFormat::r8Unorm: return "r8Unorm";
    case PixelFormat::rg8Unorm: return "rg8Unorm";
    case PixelFormat::rgba8Unorm: return "rgba8Unorm";
    case PixelFormat::bgra8Unorm: return "bgra8Unorm";
    case PixelFormat::r16Float: return "r16Float";
    case PixelFormat::rg16Float: return "rg16Float";
    case PixelFormat::rgba16Float: return "rgba16Float";
    case PixelFormat::rgba32Float: return "rgba32Float";
    case PixelFormat::depth32Float: return "depth32Float";
    case PixelFormat::invalid: break;
    }
    return "invalid";
}

constexpr bool isDepth(PixelFormat f) { return f == PixelFormat::depth32Float; }

// Bytes one texel takes in tightly packed memory: channels times channel size, as 4 x 2 = 8 for
// rgba16Float. Gives 0 for `invalid`, so test for that before dividing by the result.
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
    case PixelFormat::depth32Float: return 4;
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
// The 16-byte alignment carries over to a record that holds a float4, with padding before it where
// needed: after one float3 at offset 0 the float4 starts at 16, not 12.
struct alignas(16) float4 {
    float x = 0, y = 0, z = 0, w = 0;
};
struct uint2 {
    std::uint32_t x = 0, y = 0;
};
struct uint3 {
    std::uint32_t x = 0, y = 0, z = 0;
};
// Copies of raw bytes rely on these sizes, such as the 16 bytes loadTexel copies into a float4.
// float3 has no padding, so a float that follows it in a record sits at offset 12.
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
// Measured from the next lower whole number, so fract(-0.25) is 0.75.
inline float fract(float v) { return v - std::floor(v); }
inline float smoothstep(float e0, float e1, float x) {
    // Places x within e0..e1 as 0..1, then eases both ends: with edges 0 and 1, x = 0.25 gives
    // 0.0625 * 2.5 = 0.15625. The edges must differ, since their distance is the divisor.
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
    // Half exponents are biased by 15 and float ones by 127. For 1.0, 0x3C00 shifted is
    // 0x07800000, and adding 112 << 23 gives 0x3F800000.
    o += std::uint32_t(127 - 15) << 23;
    if (exp == shiftedExp) {
        // Another 112 lifts the exponent from 31 + 112 = 143 to 255, float's infinity and NaN; the
        // mantissa bits stay, so a NaN remains one.
        o += std::uint32_t(128 - 16) << 23;
    } else if (exp == 0) {
        // A subnormal has no implied leading 1. Raising the exponent by one reads it as 2^-14 * (1
        // + m/1024), and the subtraction takes the extra 2^-14 away: 0x0001 ends as 2^-24, and
        // zero as exactly 0.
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
    // Infinity keeps an empty mantissa. A NaN gets a fixed mantissa bit instead of its own
    // payload, which could shift out to zero and then read as infinity.
    if (absx >= 0x7F800000u) return std::uint16_t(sign | 0x7C00u | (absx > 0x7F800000u ? 0x200u : 0));
    if (absx >= 0x477FF000u) return std::uint16_t(sign | 0x7C00u);  // rounds past the largest half
    if (absx < 0x38800000u) {                                        // subnormal or zero
        // Below 2^-25, half the smallest subnormal, the result is a signed zero. This also keeps
        // the shift further down at 24 or less.
        if (absx < 0x33000000u) return std::uint16_t(sign);
        std::uint32_t e = absx >> 23;
        std::uint32_t m = (absx & 0x7FFFFFu) | 0x800000u;
        std::uint32_t shift = 126 - e;  // 14..24
        std::uint32_t half = m >> shift;
        std::uint32_t rem = m & ((1u << shift) - 1);
        std::uint32_t mid = 1u << (shift - 1);
        // Rounds to nearest, ties to even. A carry out of the mantissa turns the largest subnormal
        // into 0x0400, the smallest normal half, so it needs no case of its own.
        if (rem > mid || (rem == mid && (half & 1u))) ++half;
        return std::uint16_t(sign | half);
    }
    // Adds just under half a unit, and one more when the last kept bit is odd: a tie on an even
    // value stays, on an odd one it carries up, into the exponent if need be.
    std::uint32_t rounded = absx + 0xFFFu + ((absx >> 13) & 1u);  // round to nearest even
    return std::uint16_t(sign | ((rounded - 0x38000000u) >> 13));
}

// ---- texels --------------------------------------------------------------------------------

inline float unorm8(std::uint8_t v) { return float(v) * (1.0f / 255.0f); }
inline std::uint8_t toUnorm8(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    // Adding 0.5 before the cut rounds to nearest: 0.5 gives 128.0 and so 128. The tests above
    // keep the cast in range.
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
    case PixelFormat::depth32Float: {
        float v;
        std::memcpy(&v, p, 4);
        return {v, 0, 0, 1};
    }
    case PixelFormat::invalid: break;
    }
    return {0, 0, 0, 0};
}

// Writes the channels the format has and drops the others. 8-bit formats clamp to 0..1, half
// formats turn magnitudes from 65520 up into infinity, and 32-bit ones keep the bits.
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
    case PixelFormat::depth32Float: std::memcpy(p, &c.x, 4); return;
    case PixelFormat::invalid: return;
    }
}

// ---- binding slots and samplers ------------------------------------------------------------

// Slots an encoder accepts per stage; shaders see the first few of each (see Bindings.glsl).
constexpr int maxBuffers = 31;
constexpr int maxTextures = 31;
constexpr int maxSamplers = 16;

enum class Filter : std::uint8_t { nearest = 0, linear = 1 };
enum class MipFilter : std::uint8_t { notMipmapped = 0, nearest = 1, linear = 2 };
enum class AddressMode : std::uint8_t { clampToEdge = 0, repeat = 1, mirrorRepeat = 2, clampToZero = 3 };

}  // namespace shader
}  // namespace platform::gpu
