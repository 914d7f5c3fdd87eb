/*
 * Checks the numbers behind the oil painting effect without drawing anything. A plan is computed
 * from the output size, look and framing, then flattened into a float record and cut into bands of
 * rows. The kernel formulas are tested one by one, and a reference filter on the CPU shows what
 * they should do to a picture. Many expected values follow from the paint height, so a changed
 * ratio shows up in several lines at once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Wallpaper/OilPaint.h"

namespace oilpaint_test {

using namespace tolvin;
using P = OilPaintPlan;

TEST(OilPaintPlan, PlansAtTheSizesThatMatter) {
    // At this size the paint and output sizes match, so the scale is 1. The square cover is
    // centred: (2560 - 1600) / 2 = 480.
    const auto a = P::make(2560, 1600, OilPaintLook::standard, OilPaintFraming::coverSquare);
    EXPECT_EQ(a.paintWidth, 2560);
    EXPECT_EQ(a.paintHeight, 1600);
    EXPECT_EQ(a.scale, 1);
    EXPECT_EQ(a.coverX, 480);
    EXPECT_EQ(a.coverY, 0);
    EXPECT_EQ(a.coverSide, 1600);
    EXPECT_NEAR(a.feather, 672, 1e-9);
    // Several values derive from this radius, so they move together: the tensor sigma is 0.32 ×
    // 9.92 = 3.1744, the stroke width 2.4 × 9.92 = 23.808, and zeta 2 / 9.92 = 0.2016.
    EXPECT_NEAR(a.radius, 9.92, 1e-9);
    EXPECT_NEAR(a.backgroundRadius, 18.848, 1e-9);
    EXPECT_NEAR(a.tensorSigma, 3.1744, 1e-9);
    EXPECT_NEAR(a.zeta, 0.2016, 1e-4);
    EXPECT_NEAR(a.eta, 7.6853, 1e-4);
    EXPECT_NEAR(a.strokeWidth, 23.808, 1e-9);
    EXPECT_NEAR(a.backgroundStrokeWidth, 45.2352, 1e-9);
    EXPECT_NEAR(a.bristleWidth, 1.44, 1e-9);
    EXPECT_NEAR(a.canvasPeriod, 4.16, 1e-9);
    EXPECT_NEAR(a.canvasDepth, 0.3, 1e-12);
    EXPECT_NEAR(a.light[0], -0.5721, 1e-4);
    EXPECT_NEAR(a.light[1], -0.5721, 1e-4);
    EXPECT_NEAR(a.light[2], 0.5878, 1e-4);
    // Wider pictures get fewer rows per band, which keeps the pixels in a band about constant.
    // Here 273 × 2560 = 698880, and one more row would pass 700000.
    EXPECT_EQ((std::array<int, 4>{a.kuwaharaRows, a.sourceRows, a.strokeRows, a.outputRows}), (std::array<int, 4>{54, 273, 273, 781}));

    // The paint height stops at 1600, so the scale is 2880 / 1600 = 1.8 and the width 5120 / 1.8 =
    // 2844.4, rounded to 2844. The aspect uses the rounded width: 2844 / 1600 = 1.7775.
    const auto b = P::make(5120, 2880, OilPaintLook::standard, OilPaintFraming::fill);
    EXPECT_EQ(b.paintWidth, 2844);
    EXPECT_EQ(b.paintHeight, 1600);
    EXPECT_NEAR(b.scale, 1.8, 1e-12);
    EXPECT_NEAR(b.coverAspect, 1.7775, 1e-12);
    EXPECT_EQ(b.coverSide, 1600);
    EXPECT_NEAR(b.feather, 672, 1e-9);
    // Stroke and bristle widths are in output pixels, so they grow with the scale: 23.808 × 1.8 =
    // 42.8544.
    EXPECT_NEAR(b.strokeWidth, 42.8544, 1e-9);
    EXPECT_NEAR(b.bristleWidth, 2.592, 1e-9);
    // The first two counts divide by the paint width of 2844 and the last two by the output width
    // of 5120, which is why source and stroke rows differ here but not at scale 1.
    EXPECT_EQ((std::array<int, 4>{b.kuwaharaRows, b.sourceRows, b.strokeRows, b.outputRows}), (std::array<int, 4>{49, 246, 136, 390}));

    // A small picture reaches the limits: 2 / 4.96 = 0.403 is held at a zeta of 0.35, and the
    // bristle width is raised to 0.9. The canvas depth fades as its period shrinks, from 0.3 above
    // to 0.0648.
    const auto c = P::make(1280, 800, OilPaintLook::standard, OilPaintFraming::coverSquare);
    EXPECT_NEAR(c.radius, 4.96, 1e-9);
    EXPECT_EQ(c.zeta, 0.35);
    EXPECT_EQ(c.bristleWidth, 0.9);
    EXPECT_NEAR(c.canvasPeriod, 2.08, 1e-9);
    EXPECT_NEAR(c.canvasDepth, 0.0648, 1e-9);
    EXPECT_EQ(c.outputRows, 800);

    // Tiny and negative sizes are raised to 16, and the radius has a floor of 2.5, which gives the
    // stroke width of 2.4 × 2.5 = 6.
    const auto d = P::make(3, -5, OilPaintLook::standard, OilPaintFraming::coverSquare);
    EXPECT_EQ(d.width, 16);
    EXPECT_EQ(d.height, 16);
    EXPECT_EQ(d.radius, 2.5);
    EXPECT_EQ(d.tensorSigma, 1.2);
    EXPECT_EQ(d.strokeWidth, 6);
    EXPECT_EQ(d.canvasDepth, 0);
    EXPECT_EQ((std::array<int, 4>{d.kuwaharaRows, d.sourceRows, d.strokeRows, d.outputRows}), (std::array<int, 4>{16, 16, 16, 16}));

    const auto e = P::make(16384, 16, OilPaintLook::standard, OilPaintFraming::fill);
    EXPECT_EQ((std::array<int, 4>{e.kuwaharaRows, e.sourceRows, e.strokeRows, e.outputRows}), (std::array<int, 4>{8, 16, 16, 16}));

    EXPECT_EQ(P::make(800, 600, OilPaintLook::standard, OilPaintFraming::fill), P::make(800, 600, OilPaintLook{}, OilPaintFraming::fill));
    OilPaintLook other;
    // The look takes part in comparing plans, so a changed vignette is noticed even when the sizes
    // are the same.
    other.vignette = 0.2;
    EXPECT_NE(P::make(800, 600, other, OilPaintFraming::fill), P::make(800, 600, OilPaintLook::standard, OilPaintFraming::fill));
}

TEST(OilPaintPlan, TheUniformRecord) {
    const auto p = P::make(2560, 1600, OilPaintLook::standard, OilPaintFraming::coverSquare);
    // The seed is reduced modulo 65521, here to 4479, a range in which a float holds each whole
    // number exactly.
    const auto u = p.uniforms(70000, 0.5, 0, 300);
    EXPECT_EQ(u[0], 2560);
    EXPECT_EQ(u[6], 1600);
    EXPECT_EQ(u[8], 1);  // art width at least 1
    EXPECT_EQ(u[9], 300);
    EXPECT_EQ(u[10], float(9.92));
    EXPECT_EQ(u[15], 8);
    EXPECT_EQ(u[30], float(70000 % 65521));
    EXPECT_EQ(u[32], 0.5f);
    EXPECT_EQ(u[P::rowOffsetIndex], 0);
    EXPECT_EQ(u[P::blurAxisIndex], 0);
    EXPECT_EQ(u[36], 3);
    EXPECT_EQ(u[38], 0.65f);
    EXPECT_EQ(u[39], 0);
    // Bands are pairs of first row and row count, and the last one takes what is left. A band
    // height of 0 acts as 1, since a step of 0 would not end. The largest int must give one band,
    // so the arithmetic may not overflow.
    EXPECT_EQ(P::bands(10, 4), (std::vector<P::Band>{{0, 4}, {4, 4}, {8, 2}}));
    EXPECT_EQ(P::bands(3, 0), (std::vector<P::Band>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_TRUE(P::bands(0, 5).empty());
    EXPECT_EQ(P::bands(2147483647, 2147483647).size(), 1u);
}

TEST(OilPaintPlan, KernelMaths) {
    const double z = 0.2, e = 7.5;
    // At the centre the sectors weigh the same, zeta squared. One step to the right, sector 0 gets
    // (0.2 + 1)² = 1.44. For the opposite sector 0.2 - 1 is negative and is clamped to 0 before
    // squaring, or it would wrongly gain weight.
    for (double w : P::sectorWeights(0, 0, z, e)) EXPECT_NEAR(w, z * z, 1e-15);
    const auto right = P::sectorWeights(1, 0, z, e);
    EXPECT_NEAR(right[0], (z + 1) * (z + 1), 1e-12);
    EXPECT_EQ(right[4], 0);
    // Equal strength in both directions has no preferred one, so the anisotropy is 0. The zero
    // tensor below must give the same and not 0 / 0.
    const auto o = P::orientation(1, 0, 1);
    EXPECT_EQ(o.anisotropy, 0);
    EXPECT_NEAR(o.angle, std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(P::orientation(0, 0, 0).anisotropy, 0);
    // Full anisotropy stretches one axis and shrinks the other by the same factor: 4 × 2 = 8 and 4
    // / 2 = 2. The third argument has a floor of 0.001, which NaN also falls back to.
    const auto el = P::ellipse(4, 1, 1);
    EXPECT_EQ(el.major, 8);
    EXPECT_EQ(el.minor, 2);
    EXPECT_NEAR(P::ellipse(4, 1, 0).major, P::ellipse(4, 1, 0.001).major, 1e-9);
    EXPECT_NEAR(P::ellipse(4, 1, std::nan("")).major, P::ellipse(4, 1, 0.001).major, 1e-9);
    EXPECT_NEAR(P::etaFor(0.2016, 8), (0.2016 + 0.9238795325112867) / 0.14644660940672624, 1e-12);
    EXPECT_EQ(oilPaintFramingFromRawValue("fill"), OilPaintFraming::fill);
    EXPECT_EQ(oilPaintFramingFromRawValue("Fill"), std::nullopt);
    EXPECT_EQ(rawValue(OilPaintFraming::coverSquare), "coverSquare");
}

// A flat picture has to come out unchanged, which holds only if the weights are normalised. With a
// height of 0 the result keeps the input's length, filled with zeros.
TEST(OilPaintReference, ConstantOneByOneAndAnEdgeKept) {
    const std::vector<double> flat(12 * 9, 0.37);
    for (double v : OilPaintReference::kuwahara(flat, 12, 9, 3.2, 8, 160)) EXPECT_NEAR(v, 0.37, 1e-12);
    EXPECT_EQ(OilPaintReference::kuwahara({0.8}, 1, 1, 2.5, 8, 160), std::vector<double>{0.8});
    EXPECT_EQ(OilPaintReference::kuwahara({1, 2}, 2, 0, 2.5, 8, 160), (std::vector<double>{0, 0}));
    // A hard edge stays hard: the sectors on its own side win.
    std::vector<double> edge(20 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) edge[std::size_t(y) * 20 + x] = x < 10 ? 0.1 : 0.9;
    const auto out = OilPaintReference::kuwahara(edge, 20, 20, 4, 8, 160);
    // Columns 8 and 11 lie within the radius of 4 from the other side. A plain average over
    // columns 4 to 12 would give column 8 about 0.37, not 0.1.
    EXPECT_NEAR(out[10 * 20 + 8], 0.1, 0.02);
    EXPECT_NEAR(out[10 * 20 + 11], 0.9, 0.02);
}

}  // namespace oilpaint_test
