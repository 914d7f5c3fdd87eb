#pragma once
// The flowing-colour pass of the lock screen. "living_cover_grid_kernel" evaluates the flowing
// gradient at the 129 x 81 corners of a 128 x 80 grid of cells into an RGBA32F texture (image 0);
// "living_cover_vertex" takes the grid's 61 440 vertices (a triangle list, no vertex buffer) and
// covers the drawable with the first two triangles, dropping the rest, and "living_cover_fragment"
// interpolates each pixel's colour between its four corners in that texture (fragment texture 0).
// The kernel reads the 33-row record
// at buffer index 0:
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
inline constexpr int livingCoverCornerColumns = livingCoverColumns + 1;
inline constexpr int livingCoverCornerRows = livingCoverRows + 1;
static_assert(livingCoverVertexCount == 61440);

}  // namespace tolvin::shaders
