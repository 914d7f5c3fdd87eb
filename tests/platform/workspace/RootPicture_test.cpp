// The root picture's drawing: pictures shown at their own size are copied straight into the
// canvas by the threads that decode them, and must come out as Cairo draws them, on the root too.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/workspace/RootPicture.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace {

namespace fs = std::filesystem;
using platform::RootFit;
using platform::RootPicturePart;

// Premultiplied RGBA with a gradient of colour and, when asked, of alpha.
fs::path picture(const testsupport::TempDir& dir, const std::string& name, int w, int h, bool translucent) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            const unsigned a = translucent ? unsigned(40 + (x * 200) / std::max(1, w - 1)) : 255u;
            const unsigned r = (x * 255) / std::max(1, w - 1), g = (y * 255) / std::max(1, h - 1), b = 128;
            p[0] = std::uint8_t(r * a / 255);
            p[1] = std::uint8_t(g * a / 255);
            p[2] = std::uint8_t(b * a / 255);
            p[3] = std::uint8_t(a);
        }
    const fs::path file = dir / name;
    EXPECT_TRUE(platform::writePNG(*platform::Image::make(w, h, std::move(px)), file.string()));
    return file;
}

// Drawn onto a canvas of `format` painted black: an RGB24 one takes the direct copies, an ARGB32
// one is drawn by Cairo alone.
std::vector<std::uint32_t> drawn(const std::vector<RootPicturePart>& parts, cairo_format_t format, int w, int h,
                                 bool* all) {
    cairo_surface_t* canvas = cairo_image_surface_create(format, w, h);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    *all = platform::drawRootPicture(cr, parts);
    cairo_destroy(cr);
    cairo_surface_flush(canvas);
    std::vector<std::uint32_t> out;
    const auto* data = cairo_image_surface_get_data(canvas);
    const int stride = cairo_image_surface_get_stride(canvas);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride))[x] &
                          0xffffffu);
    cairo_surface_destroy(canvas);
    return out;
}

TEST(RootPicture, PicturesAtTheirOwnSizeAreCopiedAsCairoDrawsThem) {
    testsupport::TempDir dir;
    const std::vector<RootPicturePart> parts = {
        // Opaque, exactly the part's size.
        {0, 0, 40, 30, picture(dir, "exact.png", 40, 30, false), RootFit::fill, 0, 0, 0, true},
        // Translucent and smaller, centred over a colour.
        {40, 0, 50, 30, picture(dir, "small.png", 30, 20, true), RootFit::centre, 0.2, 0.4, 0.6, true},
        // Larger than its part: cropped, reaching past the canvas's right edge.
        {90, 0, 40, 30, picture(dir, "large.png", 60, 40, true), RootFit::centre, 1, 0, 0, true},
        // Scaled up: drawn by Cairo, after the copies.
        {0, 30, 60, 30, picture(dir, "scaled.png", 30, 15, false), RootFit::fill, 0, 1, 0, true},
        // A file that does not load: its colour alone, and the call reports it.
        {60, 30, 60, 30, dir / "missing.png", RootFit::fill, 0.5, 0.5, 0.5, true},
    };
    const int w = 120, h = 60;
    bool directAll = true, cairoAll = true;
    const auto direct = drawn(parts, CAIRO_FORMAT_RGB24, w, h, &directAll);
    const auto reference = drawn(parts, CAIRO_FORMAT_ARGB32, w, h, &cairoAll);
    EXPECT_FALSE(directAll);
    EXPECT_FALSE(cairoAll);
    int differing = 0;
    for (int i = 0; i < w * h; ++i)
        if (direct[std::size_t(i)] != reference[std::size_t(i)] && differing++ < 5)
            ADD_FAILURE() << "pixel (" << i % w << ", " << i / w << "): " << std::hex << direct[std::size_t(i)]
                          << " against Cairo's " << reference[std::size_t(i)];
    EXPECT_EQ(differing, 0);
    // The pictures really are there: the exact one's corner, and the colour around the small one.
    EXPECT_EQ(direct[std::size_t(29 * w + 39)], 0xffff80u);
    EXPECT_EQ(direct[std::size_t(1 * w + 41)], reference[std::size_t(1 * w + 41)]);
    EXPECT_EQ(direct[std::size_t(1 * w + 41)], 0x336699u);
}

// Two monitors' pictures, one at its own size and one centred over a colour, on the root.
TEST(RootPicture, EachMonitorShowsItsPictureOnTheRoot) {
    testsupport::TempDir dir;
    const auto left = picture(dir, "left.png", 64, 48, false);
    const auto right = picture(dir, "right.png", 32, 24, false);
    testsupport::Xvfb x({"-screen", "0", "128x48x24"});
    ASSERT_TRUE(x.ok());
    const std::vector<RootPicturePart> parts = {
        {0, 0, 64, 48, left, RootFit::fill, 0, 0, 0, true},
        {64, 0, 64, 48, right, RootFit::centre, 0, 0, 1, true},
    };
    ASSERT_TRUE(platform::setRootPicture(parts, "_TEST_RECORD", {}, x.display()));
    const auto shown = platform::rootPictureImage(0, 0, 128, 48, x.display());
    ASSERT_TRUE(shown);
    const auto at = [&](int px, int py) {
        const auto c = shown->pixel(px, py);
        return std::vector<long>{std::lround(c.r * 255), std::lround(c.g * 255), std::lround(c.b * 255)};
    };
    EXPECT_EQ(at(63, 47), (std::vector<long>{255, 255, 128}));  // the left picture's far corner
    EXPECT_EQ(at(0, 0), (std::vector<long>{0, 0, 128}));
    EXPECT_EQ(at(80, 12), (std::vector<long>{0, 0, 128}));  // the right picture's first pixel
    EXPECT_EQ(at(66, 2), (std::vector<long>{0, 0, 255}));   // its blue around it
}

}  // namespace
