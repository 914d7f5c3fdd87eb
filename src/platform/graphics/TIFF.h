#pragma once
// TIFF for programs that paste no PNG: an image written as one strip-per-rows RGBA TIFF with
// Deflate compression (alpha unassociated, as readers expect), and read back for checks.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform {

// Empty on failure.
std::vector<std::uint8_t> encodeTIFF(const Image& image);
// Null when the bytes are not a whole TIFF of at most `maxPixels` pixels.
ImageRef decodeTIFF(std::span<const std::uint8_t> data, std::uint64_t maxPixels = 40'000'000);

}  // namespace platform
