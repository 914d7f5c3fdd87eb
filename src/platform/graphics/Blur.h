#pragma once
// Gaussian blur of premultiplied RGBA8 pixels. Separable: below 2 px a sampled kernel,
// above it three box passes per axis approximating the Gaussian of the given standard deviation; edges read as transparent
// (or, with `clampEdges`, as the nearest edge pixel). Rows and columns are split over
// worker threads for large images.

#include <cstddef>
#include <cstdint>

#include "platform/graphics/Image.h"

namespace platform {

struct BlurOptions {
    bool clampEdges = false;
    int threads = 0;  // 0: pick from hardware, 1: no threads
};

// sigma in pixels; <= 0 or NaN leaves the pixels as they are.
void gaussianBlur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma,
                  const BlurOptions& options = {});
// New image; sigma in points (multiplied by the image's scale).
ImageRef gaussianBlur(const Image& image, double sigmaPoints, const BlurOptions& options = {});

// Box widths for three passes approximating a Gaussian of `sigma` (exposed for tests).
void blurBoxSizes(double sigma, int sizes[3]);

}  // namespace platform
