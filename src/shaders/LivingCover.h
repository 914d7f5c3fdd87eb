#pragma once
// The flowing-colour pass of the lock screen: "living_cover_vertex" lays a 128 x 80 grid of
// cells (61 440 vertices, a triangle list, no vertex buffer) over the drawable and evaluates
// the flowing gradient at every vertex; "living_cover_fragment" returns the interpolated
// colour. Both read the 33-row record at buffer index 0 of their stage:
//
// | row   | lanes                                                     |
// |-------|-----------------------------------------------------------|
// | 0     | viewport width, height (pixels), 0, 0                     |
// | 1-16  | control colour i - 1 in OKLab: L, a, b, 0                 |
// | 17-24 | lattice point offsets, two points per row (x, y, x, y)    |
// | 25-30 | noise layer positions, two per row                        |
// | 31    | zoom, warp, frequency, tension                            |
// | 32    | brightness, middle shade, 1, 0                            |
#include <cstddef>

#include "platform/gpu/Types.h"

namespace tolvin::shaders {

struct LivingCoverUniforms {
    platform::gpu::shader::float4 rows[33];
};
static_assert(sizeof(LivingCoverUniforms) == 528);
static_assert(offsetof(LivingCoverUniforms, rows) == 0 && sizeof(LivingCoverUniforms::rows[0]) == 16);

inline constexpr int livingCoverColumns = 128;
inline constexpr int livingCoverRows = 80;
inline constexpr int livingCoverVertexCount = livingCoverColumns * livingCoverRows * 6;
static_assert(livingCoverVertexCount == 61440);

}  // namespace tolvin::shaders
