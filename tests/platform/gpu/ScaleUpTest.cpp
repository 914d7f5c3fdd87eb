// Scaling a BGRA picture up on the host: the same samples as a linear-filtered blit (checked
// against the filter worked out in doubles), the spans that say which source pixels a rectangle
// reads and which scaled pixels a source rectangle reaches, and a source too small refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/gpu/ScaleUp.h"

namespace scale_up_test {
namespace {

using platform::gpu::PixelRect;
using platform::gpu::ScaleUp;

// A picture whose bytes vary along both axes and from channel to channel.
std::vector<std::uint8_t> picture(int w, int h) {
    std::vector<std::uint8_t> p(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] =
                    std::uint8_t((x * 37 + y * 91 + c * 53 + x * y * 7) % 256);
    return p;
}

// The linear filter as the blit's definition gives it: the sample at (x + 0.5) from / to - 0.5,
// clamped to the edge pixels.
double reference(const std::vector<std::uint8_t>& p, int w, int h, int W, int H, int x, int y, int c) {
    auto axis = [](int i, int from, int to, int& a, int& b, double& f) {
        const double u = (i + 0.5) * from / to - 0.5;
        const double fl = std::floor(u);
        f = u - fl;
        a = int(std::clamp(fl, 0.0, double(from - 1)));
        b = int(std::clamp(fl + 1, 0.0, double(from - 1)));
    };
    int x0, x1, y0, y1;
    double fx, fy;
    axis(x, w, W, x0, x1, fx);
    axis(y, h, H, y0, y1, fy);
    auto at = [&](int px, int py) { return double(p[(std::size_t(py) * std::size_t(w) + std::size_t(px)) * 4 + std::size_t(c)]); };
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx, bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

TEST(ScaleUp, SamplesAsTheLinearFilterDoesWithinARoundingStep) {
    struct Case {
        int w, h, W, H;
        PixelRect out;
    } cases[] = {
        {4, 3, 8, 6, {0, 0, 8, 6}},          // twice, whole
        {4, 3, 16, 12, {0, 0, 16, 12}},      // four times, whole
        {5, 4, 13, 9, {0, 0, 13, 9}},        // not a whole ratio
        {6, 6, 6, 6, {0, 0, 6, 6}},          // the same size: the pixels themselves
        {40, 24, 80, 48, {30, 10, 17, 9}},   // a rectangle inside
        {40, 24, 80, 48, {0, 40, 80, 8}},    // the bottom strip, at the edge
        {480, 270, 1920, 1080, {1800, 0, 120, 1080}},
    };
    ScaleUp up;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " to " + std::to_string(k.W) + "x" +
                     std::to_string(k.H));
        const auto source = picture(k.w, k.h);
        std::vector<std::uint8_t> out(std::size_t(k.out.width) * std::size_t(k.out.height) * 4, 0);
        ASSERT_TRUE(up.scale(source.data(), {0, 0, k.w, k.h}, {k.w, k.h}, {k.W, k.H}, k.out, out.data()));
        double worst = 0;
        for (int y = 0; y < k.out.height; ++y)
            for (int x = 0; x < k.out.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    const double want = reference(source, k.w, k.h, k.W, k.H, k.out.x + x, k.out.y + y, c);
                    const double got = out[(std::size_t(y) * std::size_t(k.out.width) + std::size_t(x)) * 4 + std::size_t(c)];
                    worst = std::max(worst, std::abs(got - want));
                }
        // Weights in 256ths and two roundings.
        EXPECT_LE(worst, 1.5);
    }
}

// A rectangle scaled from only the source pixels `sourceSpan` names is the same as from the whole
// source; every scaled pixel that reads a source rectangle lies in its `scaledSpan`.
TEST(ScaleUp, SpansHoldWhatIsReadAndWhatIsReached) {
    const int w = 23, h = 11, W = 70, H = 31;
    const auto source = picture(w, h);
    ScaleUp up;
    for (PixelRect out : {PixelRect{0, 0, 70, 31}, PixelRect{5, 3, 20, 7}, PixelRect{69, 30, 1, 1}, PixelRect{33, 0, 2, 31}}) {
        SCOPED_TRACE(std::to_string(out.x) + "," + std::to_string(out.y));
        const auto [x0, x1] = ScaleUp::sourceSpan(out.x, out.x + out.width, w, W);
        const auto [y0, y1] = ScaleUp::sourceSpan(out.y, out.y + out.height, h, H);
        std::vector<std::uint8_t> part(std::size_t(x1 - x0) * std::size_t(y1 - y0) * 4);
        for (int y = y0; y < y1; ++y)
            std::copy_n(source.begin() + (std::ptrdiff_t(y) * w + x0) * 4, (x1 - x0) * 4,
                        part.begin() + std::ptrdiff_t(y - y0) * (x1 - x0) * 4);
        std::vector<std::uint8_t> fromAll(std::size_t(out.width) * std::size_t(out.height) * 4),
            fromPart(fromAll.size());
        ASSERT_TRUE(up.scale(source.data(), {0, 0, w, h}, {w, h}, {W, H}, out, fromAll.data()));
        ASSERT_TRUE(up.scale(part.data(), {x0, y0, x1 - x0, y1 - y0}, {w, h}, {W, H}, out, fromPart.data()));
        EXPECT_EQ(fromAll, fromPart);
        // One source pixel short on any side is refused, nothing written.
        std::vector<std::uint8_t> untouched(fromAll.size(), 7);
        if (x1 - x0 > 1)
            EXPECT_FALSE(up.scale(part.data(), {x0 + 1, y0, x1 - x0 - 1, y1 - y0}, {w, h}, {W, H}, out, untouched.data()));
        EXPECT_EQ(untouched, std::vector<std::uint8_t>(fromAll.size(), 7));
    }
    // A single source pixel changed shows only inside its scaled span.
    std::vector<std::uint8_t> whole(std::size_t(W) * std::size_t(H) * 4), changed(whole.size());
    ASSERT_TRUE(up.scale(source.data(), {0, 0, w, h}, {w, h}, {W, H}, {0, 0, W, H}, whole.data()));
    for (auto [a, b] : {std::pair{0, 0}, std::pair{7, 5}, std::pair{22, 10}}) {
        auto other = source;
        for (int c = 0; c < 4; ++c) other[(std::size_t(b) * w + std::size_t(a)) * 4 + std::size_t(c)] ^= 0xFF;
        ASSERT_TRUE(up.scale(other.data(), {0, 0, w, h}, {w, h}, {W, H}, {0, 0, W, H}, changed.data()));
        const auto [sx0, sx1] = ScaleUp::scaledSpan(a, a + 1, w, W);
        const auto [sy0, sy1] = ScaleUp::scaledSpan(b, b + 1, h, H);
        int moved = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
                if (std::equal(whole.begin() + std::ptrdiff_t(i), whole.begin() + std::ptrdiff_t(i) + 4,
                               changed.begin() + std::ptrdiff_t(i)))
                    continue;
                ++moved;
                EXPECT_TRUE(x >= sx0 && x < sx1 && y >= sy0 && y < sy1) << a << "," << b << " reached " << x << "," << y;
            }
        EXPECT_GT(moved, 0);
    }
}

TEST(ScaleUp, SizesThatMakeNoPictureAreRefused) {
    const auto source = picture(4, 4);
    std::vector<std::uint8_t> out(64 * 4, 7);
    ScaleUp up;
    EXPECT_FALSE(up.scale(source.data(), {0, 0, 4, 4}, {0, 4}, {8, 8}, {0, 0, 8, 8}, out.data()));
    EXPECT_FALSE(up.scale(source.data(), {0, 0, 4, 4}, {4, 4}, {8, 8}, {4, 4, 8, 8}, out.data()));
    EXPECT_FALSE(up.scale(source.data(), {0, 0, 4, 4}, {4, 4}, {8, 8}, {-1, 0, 2, 2}, out.data()));
    EXPECT_FALSE(up.scale(nullptr, {0, 0, 4, 4}, {4, 4}, {8, 8}, {0, 0, 8, 8}, out.data()));
    EXPECT_EQ(out, std::vector<std::uint8_t>(64 * 4, 7));
    EXPECT_EQ(ScaleUp::sourceSpan(3, 3, 4, 8), std::make_pair(0, 0));
    EXPECT_EQ(ScaleUp::scaledSpan(2, 1, 4, 8), std::make_pair(0, 0));
}

}  // namespace
}  // namespace scale_up_test
