#pragma once
// Everything a surface draws from one cover, prepared once off the main thread: the sharp
// picture, a soft blur, a very soft wash, sample grids, the glass card's backdrop, the
// flowing gradient's colours and a small still of it. A missing cover gets the same fields
// from one flat colour (`tone`).
#include <memory>
#include <optional>
#include <vector>

#include "core/Lock/CoverPalette.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockGlassBackdrop.h"
#include "core/Lock/PaletteColor.h"
#include "platform/graphics/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Task.h"

namespace tolvin {

struct LockArt {
    platform::ImageRef sharp;
    platform::ImageRef blurred;
    platform::ImageRef wash;
    std::vector<PaletteColor> samples;
    std::vector<PaletteColor> clockSamples;
    LockGlassBackdrop cardBackdrop;
    std::vector<PaletteColor> washSamples;
    std::vector<FlowGradient::Lab> flow;
    platform::ImageRef flowStill;
    bool isTone = false;

    // Working sizes.
    static constexpr int sharpSide = 1024;
    static constexpr int blurSide = 512;
    static constexpr int washSide = 96;
    static constexpr double blurSigma = 28, blurSaturation = 1.25;
    static constexpr double washSigma = 9, washSaturation = 1.2;
    static constexpr int grid = 24;

    // Main thread: runs make() on the worker pool and resumes here with its result.
    static platform::Task<LockArt> process(platform::ImageRef image);
    static LockArt tone(const PaletteColor& colour);

    struct RowRange {
        int lower = 0, upper = 0;  // half-open
    };
    // The 24 x 24 sample grid of `image` (drawn into `rect`, in grid units with the origin at the
    // bottom left, over `fill` when given), rows clamped to 0..<24, top row first.
    static std::vector<PaletteColor> samplesOf(const platform::Image& image, RowRange rows,
                                             std::optional<platform::Rect> rect = std::nullopt,
                                             std::optional<platform::Color> fill = std::nullopt);
    // The same grid's colours where the picture is mostly opaque (alpha above 0.5),
    // unpremultiplied: none for a transparent picture, 576 for an opaque one.
    static std::vector<PaletteColor> opaqueSamplesOf(const platform::Image& image);
    static platform::ImageRef flowStillImage(const std::vector<FlowGradient::Lab>& colours, int width, int height);
    CoverPalette palette(LockBackground background) const;

    // The steps; any thread. (`samplesOf` and `washOf` carry the names of the steps that the
    // fields `samples` and `wash` would otherwise clash with.)
    static platform::ImageRef decoded(const platform::ImageRef& image, int maxSide);
    static platform::ImageRef blur(const platform::Image& image);
    static platform::ImageRef washOf(const platform::Image& image);
    static LockArt make(const platform::ImageRef& image);

    // A 4 x 4 transparent black image standing in wherever an image cannot be made.
    static const platform::ImageRef& black4();
};

}  // namespace tolvin
