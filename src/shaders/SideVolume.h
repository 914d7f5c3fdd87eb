#pragma once
// The side volume level's record of one frame: 48 bytes, twelve floats, bound as the fragment
// bytes at index 0 of "side_volume_fragment" (Island/SideVolume.glsl declares the same).
//
// | floats | content                                          |
// |--------|--------------------------------------------------|
// | 1-4    | tint red, green, blue (sRGB), alpha 1            |
// | 5-6    | drawable width and height in pixels              |
// | 7      | the level drawn                                  |
// | 8      | the glow drawn                                   |
// | 9      | ripple, min(|velocity| / 3, 1)                   |
// | 10     | ripple phase in radians                          |
// | 11     | 1 when motion is reduced, else 0                 |
// | 12     | the layer's contents scale                       |
#include <cstddef>

#include "platform/gpu/Types.h"

namespace tolvin::shaders {

struct SideVolumeUniforms {
    platform::gpu::shader::float4 tint;
    platform::gpu::shader::float2 size;
    float shown;
    float glow;
    float ripple;
    float phase;
    float reduceMotion;
    float scale;
};
static_assert(sizeof(SideVolumeUniforms) == 48);
static_assert(offsetof(SideVolumeUniforms, tint) == 0 && offsetof(SideVolumeUniforms, size) == 16);
static_assert(offsetof(SideVolumeUniforms, shown) == 24 && offsetof(SideVolumeUniforms, glow) == 28);
static_assert(offsetof(SideVolumeUniforms, ripple) == 32 && offsetof(SideVolumeUniforms, phase) == 36);
static_assert(offsetof(SideVolumeUniforms, reduceMotion) == 40 && offsetof(SideVolumeUniforms, scale) == 44);

// The shading's constants, as Island/SideVolume.glsl has them.
inline constexpr double sideVolumeWave = 0.03;
inline constexpr double sideVolumeGlowPoints = 3.0;
inline constexpr double sideVolumeFillAlpha = 0.92;
inline constexpr double sideVolumeGlowAlpha = 0.45;
inline constexpr double sideVolumeGlowWhite = 0.3;

}  // namespace tolvin::shaders
