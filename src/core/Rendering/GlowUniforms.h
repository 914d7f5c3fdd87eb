#pragma once
// The record the glow shaders read, in their buffer layout: 176 bytes, aligned to 16. The screen
// glow fills it; the lyrics frame look carries one and overwrites `bottom` and `keepOut`.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvin {

struct alignas(16) GlowUniforms {
    alignas(16) std::array<float, 4> colorA{};
    alignas(16) std::array<float, 4> colorB{};
    alignas(16) std::array<float, 4> backdrop{};
    alignas(8) std::array<float, 2> size{};
    alignas(8) std::array<float, 2> notch{};
    float scale = 1;
    float cornerRadius = 0;
    float time = 0;
    float diduv = 0;
    float level = 0;
    float presence = 0;
    float thickness = 0;
    float brightness = 0;
    float motion = 0;
    std::int32_t style = 0;
    float band = 0;
    float topBand = 0;
    float bottom = 0;
    float padding[3]{};  // keeps `keepOut` on 16 bytes; never compared
    alignas(16) std::array<float, 4> keepOut{};
    alignas(16) std::array<float, 4> runner{};
    alignas(16) std::array<float, 4> runner2{};

    // The 21 fields by value (a NaN is unequal to itself); the padding plays no part.
    friend bool operator==(const GlowUniforms& a, const GlowUniforms& b) {
        return a.colorA == b.colorA && a.colorB == b.colorB && a.backdrop == b.backdrop && a.size == b.size &&
               a.notch == b.notch && a.scale == b.scale && a.cornerRadius == b.cornerRadius && a.time == b.time &&
               a.diduv == b.diduv && a.level == b.level && a.presence == b.presence && a.thickness == b.thickness &&
               a.brightness == b.brightness && a.motion == b.motion && a.style == b.style && a.band == b.band &&
               a.topBand == b.topBand && a.bottom == b.bottom && a.keepOut == b.keepOut && a.runner == b.runner &&
               a.runner2 == b.runner2;
    }
};

static_assert(sizeof(GlowUniforms) == 176 && alignof(GlowUniforms) == 16);
static_assert(offsetof(GlowUniforms, colorB) == 16 && offsetof(GlowUniforms, backdrop) == 32);
static_assert(offsetof(GlowUniforms, size) == 48 && offsetof(GlowUniforms, notch) == 56);
static_assert(offsetof(GlowUniforms, scale) == 64 && offsetof(GlowUniforms, cornerRadius) == 68);
static_assert(offsetof(GlowUniforms, time) == 72 && offsetof(GlowUniforms, diduv) == 76);
static_assert(offsetof(GlowUniforms, level) == 80 && offsetof(GlowUniforms, presence) == 84);
static_assert(offsetof(GlowUniforms, thickness) == 88 && offsetof(GlowUniforms, brightness) == 92);
static_assert(offsetof(GlowUniforms, motion) == 96 && offsetof(GlowUniforms, style) == 100);
static_assert(offsetof(GlowUniforms, band) == 104 && offsetof(GlowUniforms, topBand) == 108);
static_assert(offsetof(GlowUniforms, bottom) == 112 && offsetof(GlowUniforms, keepOut) == 128);
static_assert(offsetof(GlowUniforms, runner) == 144 && offsetof(GlowUniforms, runner2) == 160);

}  // namespace tolvin
