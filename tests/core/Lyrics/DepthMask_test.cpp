/*
 * Checks depth-mask processing against small synthetic masks whose answers can be worked out by
 * hand. A flat vector of floats, stored row by row, goes into D::make, which yields either no
 * image or one holding interleaved bytes and a coverage figure; D::plan then picks depth or
 * fallback from that result. The steps beneath, downsampling, blurring, dilating and judging
 * coverage, are also tested alone, the blur against a slow reference written here. The parallax
 * drift is checked last, and needs no mask.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <vector>

#include "core/Lyrics/DepthMask.h"

namespace depthmask_test {

using namespace tolvin;
using D = DepthMask;

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A width x height mask with a filled rectangle; `background` elsewhere.
std::vector<float> rectMask(int width, int height, int x0, int y0, int x1, int y1, float background = 0) {
    std::vector<float> v(static_cast<std::size_t>(width * height), background);
    // x1 and y1 are exclusive, and nothing is clipped, so callers must keep the rectangle inside
    // the mask.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) v[static_cast<std::size_t>(y * width + x)] = 1;
    return v;
}

// The blur as its definition reads: the mean of 2r + 1 clamped neighbours, across then down.
std::vector<float> slowBlur(const std::vector<float>& v, int w, int h, int r) {
    // Coordinates past an edge read the nearest edge pixel, so every window has 2r + 1 samples and
    // the divisor stays constant even at the corners.
    auto at = [&](const std::vector<float>& img, int x, int y) {
        return img[static_cast<std::size_t>(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))];
    };
    std::vector<float> across(v.size()), out(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k) s += at(v, x + k, y);
            across[static_cast<std::size_t>(y * w + x)] = static_cast<float>(s / (2 * r + 1));
        }
    // The second pass must read the finished first pass, not v; otherwise the result would be
    // blurred in one direction only.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k) s += at(across, x, y + k);
            out[static_cast<std::size_t>(y * w + x)] = static_cast<float>(s / (2 * r + 1));
        }
    return out;
}

}  // namespace

TEST(DepthMask, MakeRejectsUnusableMasks) {
    struct Case {
        const char* name;
        std::vector<float> values;
        int width, height;
    };
    // The sizes 0 x 0 and -2 x -2 both have a product that matches their value count, so a count
    // check alone would let them through. The speck covers 25 of 10000 pixels, or 0.25 %.
    const std::vector<Case> cases = {
        {"size does not match", std::vector<float>(10, 1), 4, 4},
        {"no pixels", {}, 0, 0},
        {"negative size", std::vector<float>(4, 1), -2, -2},
        {"all background", std::vector<float>(100, 0), 10, 10},
        {"all subject", std::vector<float>(100, 1), 10, 10},
        {"a speck below 3 %", rectMask(100, 100, 0, 0, 5, 5), 100, 100},
        {"nothing but NaN", std::vector<float>(100, kNaNf), 10, 10},
    };
    for (const auto& c : cases) {
        const auto image = D::make(c.values, c.width, c.height);
        EXPECT_FALSE(image.has_value()) << c.name;
        EXPECT_EQ(D::plan(image), D::Plan::fallback) << c.name;
    }
    EXPECT_EQ(D::Plan::fallback, (D::Plan{0, 0.35f}));
}

TEST(DepthMask, MakeBuildsMatteAndHalo) {
    struct Case {
        int width, height, outWidth, outHeight;
    };
    // The longer side is limited to 512 and smaller masks keep their size. For 2000 x 10 the short
    // side works out at 10 * 512 / 2000 = 2.56 and is expected as 2, so it is cut down rather than
    // rounded.
    for (const auto& c : std::vector<Case>{{1024, 768, 512, 384}, {300, 200, 300, 200}, {2000, 10, 512, 2}}) {
        const auto values = rectMask(c.width, c.height, c.width / 4, 0, c.width * 3 / 4, c.height);
        const auto image = D::make(values, c.width, c.height);
        ASSERT_TRUE(image) << c.width;
        EXPECT_EQ(image->width, c.outWidth);
        EXPECT_EQ(image->height, c.outHeight);
        ASSERT_EQ(image->bytes.size(), static_cast<std::size_t>(2 * c.outWidth * c.outHeight));
        EXPECT_NEAR(image->coverage, 0.5, 0.01);
        EXPECT_EQ(D::plan(image), D::Plan::depth);
        // Each pixel is a pair, matte first and halo second, and the halo may never be the weaker
        // of the two.
        for (std::size_t i = 0; i < image->bytes.size(); i += 2) ASSERT_GE(image->bytes[i + 1], image->bytes[i]) << i;
        // Deep in the subject the matte is full; the halo reaches past the subject's edge.
        const int mid = (c.outHeight / 2) * c.outWidth;
        EXPECT_EQ(image->bytes[static_cast<std::size_t>(2 * (mid + c.outWidth / 2))], 255);
        // Three pixels left of the subject's edge; at an output width of 512 that is column 128 -
        // 3 = 125.
        const std::size_t justOutside = static_cast<std::size_t>(2 * (mid + c.outWidth / 4 - 3));
        EXPECT_LT(image->bytes[justOutside], image->bytes[justOutside + 1]);
        EXPECT_EQ(image->bytes[static_cast<std::size_t>(2 * mid)], 0);
    }
}

TEST(DepthMask, NaNIsBackground) {
    const auto clean = rectMask(64, 64, 16, 16, 48, 48, 0);
    const auto noisy = rectMask(64, 64, 16, 16, 48, 48, kNaNf);
    EXPECT_EQ(D::make(clean, 64, 64), D::make(noisy, 64, 64));
    // The square holds 32 * 32 of 4096 pixels. NaN pixels stay in the divisor, or the result would
    // be 1.
    EXPECT_NEAR(D::coverage(noisy), 0.25, 1e-12);
    EXPECT_EQ(D::coverage({}), 0);
    // Out-of-range and non-finite values together may add only 1 to the sum, over all four
    // entries.
    EXPECT_NEAR(D::coverage({2, -1, kNaNf, std::numeric_limits<float>::infinity()}), 0.25, 1e-12);
}

TEST(DepthMask, DownsampleBlurAndDilate) {
    // With a limit of 2, each 2 x 2 block becomes one pixel: (1 + 3 + 0 + 1) / 4 = 1.25 and (5 + 7
    // + 2 + 2) / 4 = 4.
    const auto small = D::downsample({1, 3, 5, 7, kNaNf, 1, 2, 2}, 4, 2, 2);
    EXPECT_EQ(small.width, 2);
    EXPECT_EQ(small.height, 1);
    ASSERT_EQ(small.values.size(), 2u);
    EXPECT_FLOAT_EQ(small.values[0], 1.25f);  // the NaN adds nothing but still counts
    EXPECT_FLOAT_EQ(small.values[1], 4.0f);
    EXPECT_EQ(D::downsample({1, 2}, 2, 1, 512), (D::Values{{1, 2}, 2, 1}));
    EXPECT_EQ(D::downsample({1, 2}, 3, 1, 512), (D::Values{}));

    std::vector<float> noise(7 * 5);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 37) % 11) / 10.0f;
    // Radius 9 is wider than the whole 7 x 5 grid, so windows overrun both ends at once.
    for (int r : {1, 2, 9}) {
        const auto fast = D::boxBlur(noise, 7, 5, r);
        const auto slow = slowBlur(noise, 7, 5, r);
        for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_NEAR(fast[i], slow[i], 1e-5) << r << " " << i;
    }
    EXPECT_EQ(D::boxBlur(noise, 7, 5, 0), noise);
    EXPECT_EQ(D::boxBlur(noise, 7, 4, 2), noise);  // a size that does not match is left alone

    std::vector<float> dot(25, 0);
    dot[12] = 1;
    dot[0] = 0.5f;  // not above the threshold
    // Index 12 is the centre, (2, 2), so radius 1 must give a 3 x 3 square of ones. The corner's
    // 0.5 must come out as 0, not be carried over.
    const auto grown = D::dilate(dot, 5, 5, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(grown[static_cast<std::size_t>(y * 5 + x)], (std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1) ? 1 : 0)
                << x << "," << y;
    // Radius 0 returns the input untouched, so the 0.5 survives here.
    EXPECT_EQ(D::dilate(dot, 5, 5, 0), dot);
    const auto everywhere = D::dilate(dot, 5, 5, 100);
    EXPECT_EQ(std::count(everywhere.begin(), everywhere.end(), 1.0f), 25);
}

TEST(DepthMask, VerdictAndDrift) {
    struct Case {
        std::optional<double> coverage;
        D::Verdict verdict;
    };
    // Both limits belong to the subject range: 0.03 and 0.85 pass, while 0.851 is already too
    // large.
    for (const auto& c : std::vector<Case>{{std::nullopt, D::Verdict::none}, {kNaN, D::Verdict::none},
                                           {0, D::Verdict::tooSmall}, {0.03, D::Verdict::subject},
                                           {0.85, D::Verdict::subject}, {0.851, D::Verdict::tooLarge}})
        EXPECT_EQ(D::verdict(c.coverage), c.verdict) << c.coverage.value_or(-1);
    // An image that exists but has NaN coverage must still fall back.
    EXPECT_EQ(D::plan(D::Image{1, 1, {0, 0}, kNaN}), D::Plan::fallback);

    EXPECT_EQ(DepthParallax::drift(3, 1, false), (DepthParallax::Drift{0, 0}));
    EXPECT_EQ(DepthParallax::drift(kNaN, 1, true), (DepthParallax::Drift{0, 0}));
    EXPECT_EQ(DepthParallax::drift(3, 0, true), (DepthParallax::Drift{0, 0}));
    EXPECT_EQ(DepthParallax::drift(3, std::numeric_limits<double>::infinity(), true), (DepthParallax::Drift{0, 0}));
    // At time 0 the x sine starts at zero while y is already at phase 1, so y is about 0.0036 *
    // 0.841 = 0.003.
    const auto d = DepthParallax::drift(0, 1, true);
    EXPECT_FLOAT_EQ(d.x, 0);
    EXPECT_FLOAT_EQ(d.y, static_cast<float>(0.6 * 0.006 * std::sin(1.0)));
    // 2.75 is a quarter of the 11 period, so the sine peaks at 1 and x is 0.6, which agrees with
    // 0.006 times the second argument, 100.
    const auto later = DepthParallax::drift(2.75, 100, true);
    EXPECT_FLOAT_EQ(later.x, static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 2.75 / 11)));
}

}  // namespace depthmask_test
