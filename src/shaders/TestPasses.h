#pragma once
// Records of the GPU layer's own test passes (TestPasses/*.glsl), shared by the passes and the
// code that binds them. Byte layouts are fixed on both sides.
//
// | pass                 | functions                                              | bindings |
// |----------------------|--------------------------------------------------------|----------|
// | pattern (full screen)| gpu_test_fullscreen_vertex, gpu_test_pattern_fragment   | fragment 0: TestPatternUniforms; 3 vertices |
// | textured quads       | gpu_test_quad_vertex, gpu_test_quad_fragment            | vertex 0: TestQuad array, vertex 1: TestQuadUniforms; fragment texture 0; strip of 4 per instance |
// | mip level            | gpu_test_fullscreen_vertex, gpu_test_level_fragment     | fragment 0: TestLevelUniforms, texture 0, sampler 0 |
// | fill (compute)       | gpu_test_fill_kernel                                    | texture 0 (written), buffer 0: TestFillUniforms |
// | invert (compute)     | gpu_test_invert_kernel                                  | texture 0 (read and written) |
// | wide (compute)       | gpu_test_wide_kernel (32 x 2 workgroups)                | texture 0 (written white) |
#include <cstddef>

#include "platform/gpu/Types.h"

namespace tolvin::shaders {

using platform::gpu::shader::float2;
using platform::gpu::shader::float4;

// Full-screen pattern: a left-to-right blend of `left` and `right`; above `band` pixels from the
// top, cells of `cell` pixels alternate between the blend and `checker`.
struct TestPatternUniforms {
    float2 viewport;  // pixels
    float band;
    float cell;
    float4 left;
    float4 right;
    float4 checker;
};
static_assert(sizeof(TestPatternUniforms) == 64);
static_assert(offsetof(TestPatternUniforms, band) == 8 && offsetof(TestPatternUniforms, cell) == 12);
static_assert(offsetof(TestPatternUniforms, left) == 16 && offsetof(TestPatternUniforms, right) == 32 &&
              offsetof(TestPatternUniforms, checker) == 48);

// One textured quad: `rect` x, y, width, height in pixels from the top left; `tint`
// premultiplied colour multiplied into the texture; `uv` left, top, right, bottom of the texture.
struct TestQuad {
    float4 rect;
    float4 tint;
    float4 uv;
};
static_assert(sizeof(TestQuad) == 48 && offsetof(TestQuad, tint) == 16 && offsetof(TestQuad, uv) == 32);

struct TestQuadUniforms {
    float2 viewport;
    float2 reserved;
};
static_assert(sizeof(TestQuadUniforms) == 16);

struct TestLevelUniforms {
    float lod;
    float reserved[3];
};
static_assert(sizeof(TestLevelUniforms) == 16);

// The fill kernel writes (x / (w - 1), y / (h - 1), blue, 1) scaled by `gain`.
struct TestFillUniforms {
    float blue;
    float gain;
    float reserved[2];
};
static_assert(sizeof(TestFillUniforms) == 16 && offsetof(TestFillUniforms, gain) == 4);

}  // namespace tolvin::shaders
