#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/Blur.h"

namespace blurtest {

using namespace platform;

namespace {

struct Buffer {
    int w, h;
    std::vector<std::uint8_t> px;
    Buffer(int w_, int h_) : w(w_), h(h_), px(std::size_t(w_) * h_ * 4, 0) {}
    std::uint8_t* at(int x, int y) { return &px[(std::size_t(y) * w + x) * 4]; }
    double alphaSum() const {
        double s = 0;
        for (std::size_t i = 3; i < px.size(); i += 4) s += px[i];
        return s;
    }
};

}  // namespace

TEST(Blur, BoxSizesMatchTheGaussianVariance) {
    for (double sigma : {2.0, 3.3, 8.0, 20.0}) {
        int s[3];
        blurBoxSizes(sigma, s);
        double var = 0;
        for (int w : s) {
            EXPECT_EQ(w % 2, 1);
            var += (double(w) * w - 1) / 12;
        }
        EXPECT_NEAR(std::sqrt(var), sigma, std::max(0.35, sigma * 0.08)) << sigma;
    }
}

TEST(Blur, PreservesEnergyAndIsSymmetric) {
    for (int threads : {1, 4}) {
        Buffer b(101, 101);
        // A solid 9x9 white square in the middle.
        for (int y = 46; y <= 54; ++y)
            for (int x = 46; x <= 54; ++x) std::fill_n(b.at(x, y), 4, 255);
        double before = b.alphaSum();
        gaussianBlur(b.px.data(), b.w, b.h, std::size_t(b.w) * 4, 6.0, {false, threads});
        EXPECT_NEAR(b.alphaSum(), before, before * 0.01);
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 101; ++x) {
                int a = b.at(x, y)[3];
                ASSERT_EQ(a, b.at(100 - x, y)[3]) << x << "," << y;
                ASSERT_EQ(a, b.at(x, 100 - y)[3]) << x << "," << y;
                ASSERT_NEAR(a, b.at(y, x)[3], 1) << x << "," << y;
                ASSERT_LE(b.at(x, y)[0], a);  // stays premultiplied
            }
        // Smooth, highest in the centre, falling off outward.
        EXPECT_GT(b.at(50, 50)[3], b.at(60, 50)[3]);
        EXPECT_GT(b.at(60, 50)[3], b.at(70, 50)[3]);
        EXPECT_GT(b.at(64, 50)[3], 0);
    }
}

TEST(Blur, SpreadHasTheRequestedDeviation) {
    // A bright line: the blurred profile's standard deviation is sigma.
    // Small radii use an exact kernel, larger ones the box passes.
    for (double sigma : {0.6, 1.0, 1.7, 2.5, 7.0}) {
        Buffer b(201, 3);
        for (int y = 0; y < 3; ++y) std::fill_n(b.at(100, y), 4, 255);
        gaussianBlur(b.px.data(), b.w, b.h, std::size_t(b.w) * 4, sigma, {true, 1});
        double sum = 0, m2 = 0;
        for (int x = 0; x < 201; ++x) {
            double a = b.at(x, 1)[3];
            sum += a;
            m2 += a * (x - 100) * (x - 100);
        }
        EXPECT_NEAR(sum, 255, 4) << sigma;
        EXPECT_NEAR(std::sqrt(m2 / sum), sigma, std::max(0.15, sigma * 0.07)) << sigma;
    }
}

TEST(Blur, EdgeModes) {
    // A uniform opaque image stays uniform with clamped edges, and fades at the border otherwise.
    Buffer a(40, 40), c(40, 40);
    std::fill(a.px.begin(), a.px.end(), 200);
    std::fill(c.px.begin(), c.px.end(), 200);
    gaussianBlur(a.px.data(), 40, 40, 160, 4, {false, 1});
    gaussianBlur(c.px.data(), 40, 40, 160, 4, {true, 1});
    EXPECT_EQ(c.at(0, 0)[3], 200);
    EXPECT_EQ(c.at(20, 20)[3], 200);
    EXPECT_LT(a.at(0, 0)[3], 120);
    EXPECT_EQ(a.at(20, 20)[3], 200);
}

TEST(Blur, DegenerateInputsAreHarmless) {
    Buffer b(5, 5);
    std::fill_n(b.at(2, 2), 4, 255);
    auto copy = b.px;
    gaussianBlur(b.px.data(), 5, 5, 20, 0, {});
    gaussianBlur(b.px.data(), 5, 5, 20, -3, {});
    gaussianBlur(b.px.data(), 5, 5, 20, std::nan(""), {});
    EXPECT_EQ(b.px, copy);
    gaussianBlur(b.px.data(), 5, 5, 20, 1e9, {});  // huge: spreads to near nothing, no hang
    EXPECT_LE(b.at(2, 2)[3], 5);
    gaussianBlur(nullptr, 5, 5, 20, 2, {});
    Buffer one(1, 1);
    gaussianBlur(one.px.data(), 1, 1, 4, 3, {});
}

TEST(Blur, ImageBlurUsesTheImageScale) {
    std::vector<std::uint8_t> px(21 * 21 * 4, 0);
    for (int c = 0; c < 4; ++c) px[(10 * 21 + 10) * 4 + c] = 255;
    auto dot = Image::make(21, 21, px, 2);
    auto b1 = gaussianBlur(*dot, 1.0);  // 2 pixels
    auto b2 = gaussianBlur(*dot->withScale(1), 1.0);  // 1 pixel
    ASSERT_TRUE(b1 && b2);
    EXPECT_EQ(b1->scale(), 2);
    EXPECT_GT(b1->pixel(13, 10).a, b2->pixel(13, 10).a);
}

// Rows split over pool threads and the padded, tiled transpose must give the same bytes as one
// thread, on odd sizes and on the power-of-two widths whose scratch rows get padded; a lone dot
// must stay centred where it was.
TEST(Blur, PooledAndPaddedRunsMatchOneThread) {
    struct Case { int w, h, dotX, dotY; double sigma; };
    const Case cases[] = {
        {1024, 130, 1000, 64, 6.0}, {130, 1024, 64, 1000, 6.0}, {129, 257, 60, 128, 1.5},
        {1024, 256, 517, 100, 20.0}, {512, 129, 255, 64, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Buffer noise(c.w, c.h);
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < noise.px.size(); i += 4) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t a = std::uint8_t(seed >> 24);
            noise.px[i + 3] = a;
            for (int k = 0; k < 3; ++k) noise.px[i + k] = std::uint8_t(((seed >> (8 * k)) & 0xff) * a / 255);
        }
        Buffer one = noise;
        gaussianBlur(one.px.data(), c.w, c.h, std::size_t(c.w) * 4, c.sigma, {false, 1});
        for (int threads : {0, 3, 8}) {
            Buffer many = noise;
            gaussianBlur(many.px.data(), c.w, c.h, std::size_t(c.w) * 4, c.sigma, {false, threads});
            EXPECT_EQ(many.px, one.px) << "threads " << threads;
        }

        Buffer dot(c.w, c.h);
        std::fill(dot.at(c.dotX, c.dotY), dot.at(c.dotX, c.dotY) + 4, std::uint8_t(255));
        // Small enough a sigma that one dot still leaves a visible peak.
        gaussianBlur(dot.px.data(), c.w, c.h, std::size_t(c.w) * 4, std::min(c.sigma, 4.0), {false, 0});
        std::uint8_t centre = dot.at(c.dotX, c.dotY)[3];
        EXPECT_GT(centre, 0);
        for (int d = 1; d <= 3; ++d) {
            EXPECT_EQ(dot.at(c.dotX - d, c.dotY)[3], dot.at(c.dotX + d, c.dotY)[3]) << "dx " << d;
            EXPECT_EQ(dot.at(c.dotX, c.dotY - d)[3], dot.at(c.dotX, c.dotY + d)[3]) << "dy " << d;
            EXPECT_LE(dot.at(c.dotX + d, c.dotY)[3], centre);
            EXPECT_LE(dot.at(c.dotX, c.dotY + d)[3], centre);
        }
    }
}

// A pool thread may still be blurring when the process exits; the kept scratch buffer must
// outlive the static destructors, or that thread writes into freed (unmapped) memory.
TEST(Blur, ABlurRunningAtExitFinishesSafely) {
    EXPECT_EXIT(
        {
            std::atomic<int> done{0};
            std::thread([&done] {
                std::vector<std::uint8_t> px(512 * 512 * 4, 200);
                platform::BlurOptions options;
                options.threads = 1;
                for (;;) {
                    platform::gaussianBlur(px.data(), 512, 512, 512 * 4, 6, options);
                    done.fetch_add(1);
                }
            }).detach();
            while (done.load() < 2) std::this_thread::yield();
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace blurtest
