/*
 * Compares the fast transform of real input with a direct double-precision sum over the
 * definition, and checks which sizes and buffers are refused. A fixed random seed keeps the input
 * the same on each run.
 */
#include "platform/dsp/RealDFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace platform::realdft_test {
namespace {

TEST(RealDFT, MatchesTheDefinitionOfTheDFT) {
    for (std::size_t n : {2u, 8u, 64u, 1024u}) {
        RealDFT dft(n);
        ASSERT_EQ(dft.binCount(), n / 2 + 1);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uniform(-1, 1);
        std::vector<float> x(n);
        for (auto& v : x) v = uniform(rng);
        std::vector<std::complex<float>> out(dft.binCount());
        dft.transform(x, out);
        // The direct sum costs n steps per bin, so at most nine bins are tried: for 1024 the step
        // is 64, giving bins 0, 64 and so on to 512.
        for (std::size_t k = 0; k < dft.binCount(); k += std::max<std::size_t>(1, n / 16)) {
            std::complex<double> sum;
            for (std::size_t j = 0; j < n; ++j)
                sum += static_cast<double>(x[j]) * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(j * k) / static_cast<double>(n));
            EXPECT_NEAR(out[k].real(), sum.real(), 1e-3) << n << " bin " << k;
            EXPECT_NEAR(out[k].imag(), sum.imag(), 1e-3) << n << " bin " << k;
        }
        // The plan runs again on new input without being made anew.
        std::fill(x.begin(), x.end(), 1.0f);
        dft.transform(x, out);
        // The transform is not scaled: n ones add up to n in bin 0.
        EXPECT_NEAR(out[0].real(), static_cast<float>(n), 1e-3);
    }
}

TEST(RealDFT, RejectsSizesThatAreNotPowersOfTwoAndWrongBuffers) {
    for (std::size_t n : {0u, 1u, 3u, 1000u}) EXPECT_THROW(RealDFT{n}, RealDFTSetupError) << n;
    RealDFT dft(16);
    std::vector<float> in(15);
    // Nine is right for size 16 (16 / 2 + 1), so the short input alone causes the throw.
    std::vector<std::complex<float>> out(9);
    EXPECT_THROW(dft.transform(in, out), std::invalid_argument);
}

}  // namespace
}  // namespace platform
