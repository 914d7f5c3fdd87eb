#pragma once
// The desktop scene's record of one frame: 160 bytes, the 40 floats of DesktopUniforms::floats,
// bound as the fragment bytes at index 0 of "desktop_turntable", "desktop_sleeve" and
// "desktop_aura" (Desktop/DesktopRecord.glsl declares the same; "desktop_vertex" reads it and
// hands it to them as flat inputs). Fragment texture 0 is the cover,
// texture 1 the outgoing cover (a blank grey pixel where a slot holds none); both hold
// sRGB-encoded, premultiplied values, sampled as they are.
//
// | floats | content                                                        |
// |--------|----------------------------------------------------------------|
// | 0-1    | view size in points                                            |
// | 2      | pixels per point; 3: 0                                         |
// | 4-12   | turn, swing, lift, groove, slide, energy, phase, glow, appear  |
// | 13     | 1 when texture 0 is the cover                                  |
// | 14     | margin in points; 15: 0                                        |
// | 16-23  | body and accent: red, green, blue (sRGB), 1                    |
// | 24-35  | the three halo colours, likewise                               |
// | 36     | fade from the outgoing cover (0) to the current one (1)        |
// | 37     | 1 when texture 1 is the outgoing cover; 38-39: 0               |
#include <cstddef>

#include "platform/gpu/Types.h"

namespace tolvin::shaders {

struct DesktopSceneUniforms {
    platform::gpu::shader::float2 size;
    float scale;
    float zero0;
    float turn;
    float swing;
    float lift;
    float groove;
    float slide;
    float energy;
    float phase;
    float glow;
    float appear;
    float hasArt;
    float margin;
    float zero1;
    platform::gpu::shader::float4 body;
    platform::gpu::shader::float4 accent;
    platform::gpu::shader::float4 aura0;
    platform::gpu::shader::float4 aura1;
    platform::gpu::shader::float4 aura2;
    float fade;
    float outgoingHasArt;
    platform::gpu::shader::float2 zero2;
};
static_assert(sizeof(DesktopSceneUniforms) == 160);
static_assert(offsetof(DesktopSceneUniforms, size) == 0 && offsetof(DesktopSceneUniforms, scale) == 8);
static_assert(offsetof(DesktopSceneUniforms, turn) == 16 && offsetof(DesktopSceneUniforms, appear) == 48);
static_assert(offsetof(DesktopSceneUniforms, hasArt) == 52 && offsetof(DesktopSceneUniforms, margin) == 56);
static_assert(offsetof(DesktopSceneUniforms, body) == 64 && offsetof(DesktopSceneUniforms, accent) == 80);
static_assert(offsetof(DesktopSceneUniforms, aura0) == 96 && offsetof(DesktopSceneUniforms, aura2) == 128);
static_assert(offsetof(DesktopSceneUniforms, fade) == 144 && offsetof(DesktopSceneUniforms, outgoingHasArt) == 148);

}  // namespace tolvin::shaders
