#pragma once
// The wallpaper shaders' records (Wallpaper/Wallpaper.glsl and Wallpaper/OilPaint.glsl declare
// the same).
//
// `WallpaperUniforms`, 32 floats (128 bytes), the fragment bytes at index 0 of every
// "wallpaper_*" fragment function; the aura is fragment texture 0, the art fragment texture 1:
//
// | floats | content                                                              |
// |--------|----------------------------------------------------------------------|
// | 0-3    | picture width, height; art width, height (1, 1 without art)          |
// | 4-7    | seed, number of colours (at most 6), grain, 0                        |
// | 8-31   | colour i at 8 + 4i: red, green, blue, 1 (sRGB); unused slots 0       |
//
// `OilPaintUniforms`, 40 floats (160 bytes), the bytes at index 0 of every oil pass, in the
// order `OilPaintPlan::uniforms` gives them; the renderer rewrites float 33 (first row of the
// band) and 35 (blur axis) between dispatches.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/gpu/Types.h"

namespace tolvin::shaders {

struct WallpaperUniforms {
    platform::gpu::shader::float4 frame;   // width, height, art width, art height
    platform::gpu::shader::float4 params;  // seed, colour count, grain, 0
    platform::gpu::shader::float4 colours[6];
};
static_assert(sizeof(WallpaperUniforms) == 128);
static_assert(offsetof(WallpaperUniforms, frame) == 0 && offsetof(WallpaperUniforms, params) == 16);
static_assert(offsetof(WallpaperUniforms, colours) == 32 && sizeof(WallpaperUniforms::colours[0]) == 16);

struct OilPaintUniforms {
    platform::gpu::shader::float4 size;     // 0-3: width, height, paint width, paint height
    platform::gpu::shader::float4 cover;    // 4-7: cover x, cover y, cover side, feather
    platform::gpu::shader::float4 art;      // 8-11: art width, art height, radius, background radius
    platform::gpu::shader::float4 kernel;   // 12-15: tensor sigma, alpha, hardness, sharpness
    platform::gpu::shader::float4 stroke;   // 16-19: zeta, eta, stroke width, bristle width
    platform::gpu::shader::float4 light;    // 20-23: impasto, light x, y, z
    platform::gpu::shader::float4 surface;  // 24-27: ambient, gloss, canvas period, canvas depth
    platform::gpu::shader::float4 colour;   // 28-31: richness, flow, seed, scale
    platform::gpu::shader::float4 pass;     // 32-35: grain, band's first row, vignette, blur axis
    platform::gpu::shader::float4 shape;    // 36-39: stroke aspect, background stroke width, stroke colour, cover aspect
};
static_assert(sizeof(OilPaintUniforms) == 160);
static_assert(offsetof(OilPaintUniforms, size) == 0 && offsetof(OilPaintUniforms, cover) == 16);
static_assert(offsetof(OilPaintUniforms, art) == 32 && offsetof(OilPaintUniforms, kernel) == 48);
static_assert(offsetof(OilPaintUniforms, stroke) == 64 && offsetof(OilPaintUniforms, light) == 80);
static_assert(offsetof(OilPaintUniforms, surface) == 96 && offsetof(OilPaintUniforms, colour) == 112);
static_assert(offsetof(OilPaintUniforms, pass) == 128 && offsetof(OilPaintUniforms, shape) == 144);
// Float 33 and 35 as the renderer rewrites them.
static_assert(offsetof(OilPaintUniforms, pass) + 4 == 33 * 4 && offsetof(OilPaintUniforms, pass) + 12 == 35 * 4);

struct PaintUniforms {
    platform::gpu::shader::float4 size;      // 0-3: width, height, paint width, paint height
    platform::gpu::shader::float4 cover;     // 4-7: cover x, cover y, cover side, feather
    platform::gpu::shader::float4 art;       // 8-11: art width, art height, scale, seed
    platform::gpu::shader::float4 pass;      // 12-15: grain, band's first row, run, vignette
    platform::gpu::shader::float4 style[8];  // 16-47: the style block
    platform::gpu::shader::float4 tail;      // 48-51: cover aspect, 0, 0, 0
};
static_assert(sizeof(PaintUniforms) == 208);
static_assert(offsetof(PaintUniforms, size) == 0 && offsetof(PaintUniforms, cover) == 16);
static_assert(offsetof(PaintUniforms, art) == 32 && offsetof(PaintUniforms, pass) == 48);
static_assert(offsetof(PaintUniforms, style) == 16 * 4 && offsetof(PaintUniforms, tail) == 48 * 4);
// Floats 13 and 14 as the renderer rewrites them.
static_assert(offsetof(PaintUniforms, pass) + 4 == 13 * 4 && offsetof(PaintUniforms, pass) + 8 == 14 * 4);

// `WallpaperTransitionUniforms`, 72 bytes, the fragment bytes at index 0 of "wt_fragment"
// (Wallpaper/WallpaperTransition.glsl declares the same; "wt_vertex" reads it and hands it on as
// flat inputs); the old picture is fragment texture 0,
// the new one fragment texture 1.
struct WallpaperTransitionUniforms {
    float progress = 0;
    float alpha = 0;
    std::int32_t effect = 0;  // the effect's raw value
    std::int32_t simple = 0;
    platform::gpu::shader::float2 size{0, 0};       // target in pixels
    platform::gpu::shader::float2 fromScale{1, 1};
    platform::gpu::shader::float2 reserved0{0, 0};
    platform::gpu::shader::float2 toScale{1, 1};
    platform::gpu::shader::float2 reserved1{0, 0};
    platform::gpu::shader::float2 ink{0.5f, 0.5f};
    float seed = 0;
    float detail = 3.5f;
};
static_assert(sizeof(WallpaperTransitionUniforms) == 72);
static_assert(offsetof(WallpaperTransitionUniforms, effect) == 8 && offsetof(WallpaperTransitionUniforms, simple) == 12);
static_assert(offsetof(WallpaperTransitionUniforms, size) == 16 && offsetof(WallpaperTransitionUniforms, fromScale) == 24);
static_assert(offsetof(WallpaperTransitionUniforms, reserved0) == 32 && offsetof(WallpaperTransitionUniforms, toScale) == 40);
static_assert(offsetof(WallpaperTransitionUniforms, reserved1) == 48 && offsetof(WallpaperTransitionUniforms, ink) == 56);
static_assert(offsetof(WallpaperTransitionUniforms, seed) == 64 && offsetof(WallpaperTransitionUniforms, detail) == 68);

// `WallpaperTransitionBlend`, 16 bytes, the fragment bytes at index 1 of every transition draw
// ("wt_vertex" hands `upper` on flat): the weight of the upper blur level when the full dissolve
// reads its two levels from copies of the target's size (fragment textures 2 and 3).
struct WallpaperTransitionBlend {
    float upper = 0;
    float reserved0 = 0;
    float reserved1 = 0;
    float reserved2 = 0;
};
static_assert(sizeof(WallpaperTransitionBlend) == 16 && offsetof(WallpaperTransitionBlend, upper) == 0);

inline OilPaintUniforms oilPaintUniforms(const std::array<float, 40>& values) {
    OilPaintUniforms u;
    std::memcpy(&u, values.data(), sizeof u);
    return u;
}

}  // namespace tolvin::shaders
