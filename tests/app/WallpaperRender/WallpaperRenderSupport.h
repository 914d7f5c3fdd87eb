/*
 * Gives the wallpaper tests a GPU fixture, generated covers and measures of the pictures that come
 * back. The fixture makes the device and shader library once per suite and a renderer for each
 * test. A test calls record() before the rendering it wants to inspect and reads the commands from
 * the recorder it gets; TearDown takes that recorder off the shared device. Colour measures such
 * as mean and lumaSpread read pixels through at() as 0...1, and the tests' thresholds are on that
 * scale.
 */
#pragma once
// A wallpaper renderer over the build's shader library, generated covers, and pixel measures of
// the pictures it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Wallpaper/WallpaperRenderer.h"
#include "platform/gpu/PassRecorder.h"
#include "platform/graphics/Image.h"

namespace wallpaper_render_support {

namespace gpu = platform::gpu;
using platform::Image;
using platform::ImageRef;
using tolvin::PaletteColor;

inline std::filesystem::path shaderLibrary() {
    return std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources" / "default.metallib";
}

struct RGB {
    double r, g, b;
};
// Rows are taken as width x 4 bytes, and x and y must lie inside the picture, as nothing checks
// them. Alpha is dropped and the colour is not divided by it.
inline RGB at(const Image& image, int x, int y) {
    const std::uint8_t* p = image.pixels() + (std::size_t(y) * std::size_t(image.width()) + std::size_t(x)) * 4;
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
}
inline double distance(RGB a, RGB b) { return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b)); }
inline double distance(RGB a, PaletteColor b) { return distance(a, RGB{b.r, b.g, b.b}); }
// The Rec. 601 weights add up to 1, so white gives 1. They are applied to the stored values
// without linearising.
inline double luma(RGB c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

inline bool opaque(const Image& image) {
    for (std::size_t i = 3; i < image.bytes().size(); i += 4)
        if (image.bytes()[i] != 255) return false;
    return true;
}
// Standard deviation of luma over a rectangle.
inline double lumaSpread(const Image& image, int x0, int y0, int x1, int y1) {
    double sum = 0, sum2 = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double l = luma(at(image, x, y));
            sum += l;
            sum2 += l * l;
            ++n;
        }
    const double mean = sum / n;
    // For a flat picture rounding can take the difference just below 0, whose root would be NaN.
    // With half the pixels at luma 0.2 and half at 0.4 it is 0.1 - 0.09, a spread of 0.1.
    return std::sqrt(std::max(sum2 / n - mean * mean, 0.0));
}
// Column x1 and row y1 are outside the rectangle, which must hold at least one pixel because the
// sums are divided by the count.
inline RGB mean(const Image& image, int x0, int y0, int x1, int y1) {
    RGB m{0, 0, 0};
    double n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const RGB c = at(image, x, y);
            m.r += c.r;
            m.g += c.g;
            m.b += c.b;
            ++n;
        }
    return {m.r / n, m.g / n, m.b / n};
}
// Mean absolute difference of two pictures of one size, 0...1.
inline double difference(const Image& a, const Image& b) {
    double sum = 0;
    // Alpha bytes count too, and between opaque pictures they add 0, so black against white gives
    // 0.75.
    for (std::size_t i = 0; i < a.bytes().size(); ++i) sum += std::abs(int(a.bytes()[i]) - int(b.bytes()[i]));
    return sum / 255.0 / double(a.bytes().size());
}

// An opaque picture of colourAt(x, y) (an RGB) at every pixel.
template <class ColourAt>
ImageRef generated(int width, int height, ColourAt colourAt) {
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGB c = colourAt(x, y);
            std::uint8_t* p = px.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            // Channels must stay in 0...1, since the cast to a byte wraps: 1.2 would round to 306
            // and be stored as 50.
            p[0] = std::uint8_t(std::lround(c.r * 255));
            p[1] = std::uint8_t(std::lround(c.g * 255));
            p[2] = std::uint8_t(std::lround(c.b * 255));
            p[3] = 255;
        }
    return Image::make(width, height, std::move(px));
}

// Four quadrants of strong colours and a disc in the middle.
inline ImageRef quadrantCover(int side = 256) {
    const RGB quads[4] = {{0.9, 0.15, 0.1}, {0.1, 0.35, 0.9}, {0.95, 0.8, 0.1}, {0.1, 0.7, 0.3}};
    return generated(side, side, [&](int x, int y) {
        const double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
        if (dx * dx + dy * dy < (side * 0.2) * (side * 0.2)) return RGB{0.97, 0.97, 0.95};
        // The lower half adds 2 and the right half adds 1: 0 is top left, 1 top right, 2 bottom
        // left, 3 bottom right.
        return quads[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)];
    });
}
// Repeats the table in quadrantCover, so the two must change together. i runs from 0 to 3.
inline const RGB quadrantColour(int i) {
    const RGB quads[4] = {{0.9, 0.15, 0.1}, {0.1, 0.35, 0.9}, {0.95, 0.8, 0.1}, {0.1, 0.7, 0.3}};
    return quads[i];
}

inline std::vector<PaletteColor> palette() {
    return {PaletteColor(0.08, 0.12, 0.35), PaletteColor(0.2, 0.75, 0.65), PaletteColor(0.85, 0.35, 0.55),
            PaletteColor(0.95, 0.8, 0.35), PaletteColor(0.45, 0.25, 0.7), PaletteColor(0.9, 0.95, 0.98)};
}

// Pictures side by side in rows, for a person to look at, under <build>/screenshots/wallpaper.
inline std::filesystem::path saveSheet(const std::vector<ImageRef>& pictures, int columns, const std::string& name) {
    const int w = pictures.front()->width(), h = pictures.front()->height(), gap = 4;
    // Rounds up so that a part-filled last row gets its space: 7 pictures in 3 columns give (7 +
    // 2) / 3 = 3 rows. The list must not be empty, and every picture must have the first one's
    // size.
    const int rows = int((pictures.size() + std::size_t(columns) - 1) / std::size_t(columns));
    const int sw = columns * w + (columns - 1) * gap, sh = rows * h + (rows - 1) * gap;
    // Filled with 255, so gaps and unused cells come out opaque white.
    std::vector<std::uint8_t> px(std::size_t(sw) * std::size_t(sh) * 4, 255);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // With 640 x 400 pictures in 3 columns, picture 4 is in column 1 of row 1 and starts at
        // (644, 404).
        const int ox = int(i % std::size_t(columns)) * (w + gap), oy = int(i / std::size_t(columns)) * (h + gap);
        for (int y = 0; y < h; ++y)
            std::copy_n(pictures[i]->pixels() + std::size_t(y) * std::size_t(w) * 4, std::size_t(w) * 4,
                        px.data() + ((std::size_t(oy + y) * std::size_t(sw)) + std::size_t(ox)) * 4);
    }
    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "wallpaper";
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".png");
    platform::writePNG(*Image::make(sw, sh, std::move(px)), path.string());
    return path;
}

class WallpaperRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        device = gpu::Device::make();
        // Without a device the library stays null, and SetUp reports which of the two is absent.
        if (device) library = device->makeLibrary(shaderLibrary());
    }
    static void TearDownTestSuite() {
        library.reset();
        device.reset();
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so tests can use device,
        // library and renderer without checking them.
        ASSERT_TRUE(device) << "no Vulkan device";
        ASSERT_TRUE(library) << "no shader library at " << shaderLibrary();
        renderer = tolvin::WallpaperRenderer::make(device, library);
        ASSERT_TRUE(renderer);
    }
    void TearDown() override { device->setPassRecorder(nullptr); }
    std::shared_ptr<gpu::PassRecorder> record() {
        auto recorder = std::make_shared<gpu::PassRecorder>();
        device->setPassRecorder(recorder);
        return recorder;
    }

    // Static, so the tests of a suite share one device. A fault or recorder left on it would reach
    // the next test.
    static inline std::shared_ptr<gpu::Device> device;
    static inline std::shared_ptr<gpu::Library> library;
    std::shared_ptr<tolvin::WallpaperRenderer> renderer;
};

}  // namespace wallpaper_render_support
