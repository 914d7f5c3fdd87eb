/*
 * Tests the geometry and data layout of the paint canvas: paint size, cover region, bands, the
 * float record, the crop and the light. The canvas is made first, and its sizes then feed the row
 * counts and the record. Out-of-range input is pulled to the nearest usable value instead of being
 * refused, and many rows exist to fix those limits. The last check ties the canvas to the oil
 * plan, which has to use the same light.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Wallpaper/PaintCanvas.h"

namespace paintcanvas_test {

using namespace tolvin;
using F = OilPaintFraming;

TEST(PaintCanvas, SizesAndCoverRegions) {
    // Each row holds the input first and the expected canvas after it. With a cap of 1200, a
    // height of 2160 gives a scale of 1.8 and a paint width of 3840 / 1.8 = 2133. An inset of 0.9
    // makes the side 1080, so y is (1200 - 1080) / 2 = 60. The feather is 0.42 of the side: 0.42 ×
    // 1080 = 453.6.
    struct Row {
        int w, h, cap;
        double inset;
        F framing;
        int pw, ph;
        double scale, x, y, side, aspect, feather;
    };
    const Row rows[] = {
        {3840, 2160, 1200, 1, F::coverSquare, 2133, 1200, 1.8, 467, 0, 1200, 0, 504},  // 466.5 away from zero
        {3840, 2160, 1200, 0.9, F::coverSquare, 2133, 1200, 1.8, 527, 60, 1080, 0, 453.6},
        {3840, 2160, 1200, 1, F::fill, 2133, 1200, 1.8, 0, 0, 1200, 2133.0 / 1200, 504},
        {3840, 2160, 1200, 0.2, F::coverSquare, 2133, 1200, 1.8, 887, 420, 360, 0, 151.2},  // 0.2 acts as 0.3
        {3840, 2160, 1200, 1.5, F::coverSquare, 2133, 1200, 1.8, 467, 0, 1200, 0, 504},     // 1.5 acts as 1
        {2560, 1600, 1600, 1, F::coverSquare, 2560, 1600, 1, 480, 0, 1600, 0, 672},
        {2560, 1600, 10, 1, F::coverSquare, 102, 64, 25, 19, 0, 64, 0, 26.88},  // a cap below 64 acts as 64
        {4, -3, 1600, 1, F::fill, 16, 16, 1, 0, 0, 16, 1, 6.72},                 // sizes raised to 16
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " cap " + std::to_string(r.cap) + " inset " +
                     std::to_string(r.inset));
        const auto c = PaintCanvas::make(r.w, r.h, r.cap, r.inset, r.framing);
        EXPECT_EQ(c.paintWidth, r.pw);
        EXPECT_EQ(c.paintHeight, r.ph);
        EXPECT_NEAR(c.scale, r.scale, 1e-12);
        // Compared exactly, because the cover position is rounded to whole pixels.
        EXPECT_EQ(c.coverX, r.x);
        EXPECT_EQ(c.coverY, r.y);
        EXPECT_EQ(c.coverSide, r.side);
        EXPECT_NEAR(c.coverAspect, r.aspect, 1e-12);
        EXPECT_NEAR(c.feather, r.feather, 1e-9);
    }
    const auto fill = PaintCanvas::make(3840, 2160, 1200, 1, F::fill);
    EXPECT_NEAR(fill.coverAspect, 1.7775, 1e-12);
    // With fill the cover spans the whole paint area, while a square framing uses the side for
    // both directions and leaves the aspect at 0.
    EXPECT_EQ(fill.coverSize(), (PaintCanvas::Extent{2133, 1200}));
    EXPECT_EQ(PaintCanvas::make(3840, 2160, 1200, 0.9, F::coverSquare).coverSize(), (PaintCanvas::Extent{1080, 1080}));
    // A NaN inset is the smallest, not a NaN square.
    EXPECT_EQ(PaintCanvas::make(3840, 2160, 1200, std::nan(""), F::coverSquare).coverSide, 360);
}

TEST(PaintCanvas, BandsAndRows) {
    using B = PaintCanvas::Band;
    EXPECT_EQ(PaintCanvas::bands(10, 4), (std::vector<B>{{0, 4}, {4, 4}, {8, 2}}));
    EXPECT_TRUE(PaintCanvas::bands(0, 4).empty());
    EXPECT_EQ(PaintCanvas::bands(3, 0), (std::vector<B>{{0, 1}, {1, 1}, {2, 1}}));
    const auto c = PaintCanvas::make(3840, 2160, 1200, 1, F::coverSquare);
    // The pixel budget is divided by the paint width and rounded down: 700000 / 2133 = 328.2 gives
    // 328. Passing true divides by the output width instead.
    EXPECT_EQ(c.rows(700000, false), 328);
    EXPECT_EQ(c.rows(700000, true), 182);               // 700000 / 3840 across the output
    EXPECT_EQ(c.rows(100000000, false), 1200);          // never more rows than there are
    // The paint width is 100000 / 1.25 = 80000, so 700000 / 80000 = 8.75 gives 8 rows.
    EXPECT_EQ(PaintCanvas::make(100000, 2000, 1600, 1, F::fill).rows(700000, false), 8);
}

TEST(PaintCanvas, UniformRecord) {
    // Fill ignores the inset of 0.9: the expected record still has the cover at 0, 0 with a side
    // of 1200.
    const auto c = PaintCanvas::make(3840, 2160, 1200, 0.9, F::fill);
    std::vector<double> style(40);
    // Gives each style entry its own value, so a shifted or swapped index is caught.
    for (std::size_t i = 0; i < style.size(); ++i) style[i] = double(i + 1);
    const auto u = c.uniforms(65521 + 7, 0.25, 0, 900, 0.1, style);
    // The three parts must add up to the whole record. A change to one part alone then stops the
    // build instead of shifting later values.
    static_assert(PaintCanvas::uniformCount == PaintCanvas::headerCount + PaintCanvas::styleCount + PaintCanvas::tailCount);
    // The seed 65521 + 7 wraps to 7, and the art width of 0 is raised to 1.
    const float head[16] = {3840, 2160, 2133, 1200, 0, 0, 1200, 504, 1, 900, 1.8f, 7, 0.25f, 0, 0, 0.1f};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(u[std::size_t(i)], head[i]) << "index " << i;
    EXPECT_EQ(u[16], 1);
    EXPECT_EQ(u[47], 32);  // the first 32 style entries only
    EXPECT_FLOAT_EQ(u[48], float(2133.0 / 1200));
    EXPECT_EQ(u[49], 0);
    EXPECT_EQ(u[51], 0);
    // A short style list fills indices 16 to 25, and the rest of the style part must be zero, not
    // left over data.
    const auto shortStyle = c.uniforms(65521, 0, 10, 10, 0, std::vector<double>(10, 3));
    EXPECT_EQ(shortStyle[11], 0);  // a seed of 65521 wraps to 0
    EXPECT_EQ(shortStyle[25], 3);
    for (int i = 26; i <= 47; ++i) EXPECT_EQ(shortStyle[std::size_t(i)], 0) << i;
}

TEST(PaintCanvas, CropAndLight) {
    // The crop is given in fractions of the picture. For 3000 × 2000 at aspect 1, a width of 2000
    // is kept, so 500 / 3000 = 1/6 goes on each side. At aspect 2 a height of 1500 is kept, which
    // cuts 250 / 2000 = 0.125 from top and bottom.
    struct Row {
        int w, h;
        double aspect;
        PaintCanvas::Crop crop;
    };
    const Row rows[] = {
        {3000, 2000, 1, {1.0 / 6, 0, 5.0 / 6, 1}},
        {3000, 2000, 2, {0, 0.125, 1, 0.875}},
        {3000, 2000, 0, {1.0 / 6, 0, 5.0 / 6, 1}},                                   // 0 acts as 1
        {3000, 2000, std::numeric_limits<double>::quiet_NaN(), {1.0 / 6, 0, 5.0 / 6, 1}},
        {0, 0, 1, {0, 0, 1, 1}},                                                      // sizes at least 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " aspect " + std::to_string(r.aspect));
        const auto got = PaintCanvas::fillCrop(r.w, r.h, r.aspect);
        EXPECT_NEAR(got.u0, r.crop.u0, 1e-12);
        EXPECT_NEAR(got.v0, r.crop.v0, 1e-12);
        EXPECT_NEAR(got.u1, r.crop.u1, 1e-12);
        EXPECT_NEAR(got.v1, r.crop.v1, 1e-12);
    }
    // Angles are azimuth and elevation in degrees. At an elevation of 90 the light comes straight
    // at the canvas, whatever the azimuth. The tolerance is needed because the cosine of 90
    // degrees is not exactly 0 in floating point.
    const auto up = PaintCanvas::light(0, 90);
    EXPECT_NEAR(up[0], 0, 1e-12);
    EXPECT_NEAR(up[1], 0, 1e-12);
    EXPECT_NEAR(up[2], 1, 1e-12);
    const auto side = PaintCanvas::light(90, 0);
    EXPECT_NEAR(side[0], 0, 1e-12);
    EXPECT_NEAR(side[1], -1, 1e-12);
    EXPECT_NEAR(side[2], 0, 1e-12);
    // The oil plan's light is the same vector.
    const auto plan = OilPaintPlan::make(640, 400, OilPaintLook::standard, F::fill);
    const auto same = PaintCanvas::light(OilPaintLook::standard.lightAzimuth, OilPaintLook::standard.lightElevation);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(plan.light[std::size_t(i)], same[std::size_t(i)], 1e-12);
}

}  // namespace paintcanvas_test
