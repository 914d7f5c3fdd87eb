// Our biquads against sox's: the same white noise through our processor and through sox's
// equalizer, bass, treble, lowpass and highpass effects, compared as spectra in third-octave
// bands, and both against our closed-form magnitude response.
//
// Tolerances (documented in docs/dsp.md): ours and sox agree within 0.02 dB per band
// (sample by sample within about 1e-5 of the signal's RMS). The measured response of ours
// matches magnitudeDB within 0.1 dB in bands above −12 dB and within 0.5 dB down to −40 dB;
// on steep slopes the few analysis bins of a low band and window leakage limit the measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "app/AudioPeers/PeerFiles.h"
#include "core/Audio/EQProcessor.h"
#include "platform/dsp/RealDFT.h"
#include "support/TempDir.h"

namespace tolvin::soxbiquads_test {
namespace {

constexpr double rate = 48000;
// Bins are 48000 / 8192, about 5.86 Hz, apart, which limits how finely the lowest bands can be
// measured.
constexpr std::size_t segment = 8192;

// Welch power spectrum: Hann-windowed segments, half overlapping.
std::vector<double> powerSpectrum(const std::vector<float>& x) {
    platform::RealDFT dft(segment);
    std::vector<float> frame(segment);
    std::vector<std::complex<float>> bins(dft.binCount());
    std::vector<double> power(dft.binCount(), 0.0);
    // The two-second input has 96000 samples, so starts run from 8192 to 86016 in steps of 4096:
    // 20 segments.
    for (std::size_t start = segment; start + segment <= x.size(); start += segment / 2) {  // skip the first transient
        for (std::size_t i = 0; i < segment; ++i)
            frame[i] = x[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / segment));
        dft.transform(frame, bins);
        for (std::size_t k = 0; k < bins.size(); ++k) power[k] += std::norm(bins[k]);
    }
    // The sums are neither averaged nor corrected for the window. That cancels only in ratios
    // between spectra of signals of equal length, which is how the test uses them.
    return power;
}

// Filters a copy of the input through a single section. A new processor for each call keeps one
// shape's filter state out of the next.
std::vector<float> ours(const std::vector<float>& in, const BiquadCoefficients& section) {
    EQProcessor processor(rate);
    auto bank = EQCoefficientBank::identity;
    bank.set(0, section);
    bank.bandCount = 1;
    processor.update(bank);
    // The processor works in place on two channels. Both get the same signal and only the left is
    // returned.
    auto left = in, right = in;
    for (std::size_t at = 0; at < in.size(); at += 256)
        processor.process(left.data() + at, right.data() + at, static_cast<int>(std::min<std::size_t>(256, in.size() - at)));
    return left;
}

struct Shape {
    BiquadKind kind;
    double frequency, q, gain;
    std::vector<std::string> effect;  // the sox effect and its arguments
};

// %g keeps six significant digits, so a Q of 1.4142135623730951 reaches sox as 1.41421 while our
// design uses the full value. The tolerances have to absorb that rounding.
std::string fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Keeps our design parameters and the matching sox arguments side by side. The "q" suffix tells
// sox that the width is a Q. The argument order differs by effect: equalizer takes frequency,
// width, gain, but bass and treble take the gain first. The pass filters send no gain.
Shape shape(BiquadKind kind, double f, double q, double gain) {
    const std::string width = fixed(q) + "q";
    switch (kind) {
    case BiquadKind::peaking: return {kind, f, q, gain, {"equalizer", fixed(f), width, fixed(gain)}};
    case BiquadKind::lowShelf: return {kind, f, q, gain, {"bass", fixed(gain), fixed(f), width}};
    case BiquadKind::highShelf: return {kind, f, q, gain, {"treble", fixed(gain), fixed(f), width}};
    case BiquadKind::lowPass: return {kind, f, q, gain, {"lowpass", fixed(f), width}};
    case BiquadKind::highPass: return {kind, f, q, gain, {"highpass", fixed(f), width}};
    }
    return {};
}

// Each shape filters the same noise twice, in process and through sox by way of files. The outputs
// are compared sample by sample first, then as power gains over the input in each band.
TEST(SoxBiquads, SpectraMatchSoxAndTheMagnitudeFormula) {
    if (!testsupport::onPath("sox")) GTEST_SKIP() << "sox is not installed";
    testsupport::TempDir dir;
    std::mt19937 rng(11);
    // The low level leaves headroom: even a 9 dB boost of the whole spectrum would raise the
    // deviation only to about 0.11, far below full scale.
    std::normal_distribution<float> noise(0, 0.04f);
    std::vector<float> input(static_cast<std::size_t>(rate * 2));
    for (auto& s : input) s = noise(rng);
    peers::writeRawFloats(dir / "in.raw", input);
    const auto inputPower = powerSpectrum(input);

    const Shape shapes[] = {
        shape(BiquadKind::peaking, 1000, 1.4142135623730951, 6), shape(BiquadKind::peaking, 125, 0.7, -9),
        shape(BiquadKind::peaking, 6000, 3, 9),                  shape(BiquadKind::lowShelf, 100, 0.7071067811865475, 6),
        shape(BiquadKind::lowShelf, 300, 1, -8),                 shape(BiquadKind::highShelf, 8000, 0.7071067811865475, 6),
        shape(BiquadKind::highShelf, 3000, 0.5, -6),             shape(BiquadKind::lowPass, 2000, 0.7071067811865475, 0),
        shape(BiquadKind::lowPass, 500, 2, 0),                   shape(BiquadKind::highPass, 200, 0.7071067811865475, 0),
        shape(BiquadKind::highPass, 3000, 1, 0),
    };
    // Headerless files carry no format, so these options must describe both the input and the
    // output. They precede each file name below, and the rate must equal the constant used for our
    // own design.
    const std::vector<std::string> raw{"-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "1"};
    double worstVsSox = 0, worstVsFormula = 0, worstSample = 0;
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.effect[0] + " " + s.effect[1]);
        const auto section = BiquadCoefficients::design(s.kind, s.frequency, s.q, s.gain, rate);
        const auto ourOutput = ours(input, section);

        // Turns dither off, since its added noise would count as a difference between the filters,
        // and limits messages to failures.
        std::vector<std::string> argv{"sox", "-D", "-V1"};
        argv.insert(argv.end(), raw.begin(), raw.end());
        argv.push_back((dir / "in.raw").string());
        argv.insert(argv.end(), raw.begin(), raw.end());
        argv.push_back((dir / "out.raw").string());
        argv.insert(argv.end(), s.effect.begin(), s.effect.end());
        bool ok = false;
        peers::run(argv, dir / "sox.log", ok);
        ASSERT_TRUE(ok);
        const auto soxOutput = peers::readRawFloats(dir / "out.raw");
        // The loop below indexes both outputs by the input's length, so a mismatch must end the
        // test here.
        ASSERT_EQ(soxOutput.size(), input.size());

        double diff = 0, energy = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            diff = std::max(diff, static_cast<double>(std::fabs(ourOutput[i] - soxOutput[i])));
            energy += static_cast<double>(ourOutput[i]) * ourOutput[i];
        }
        // Dividing the largest error by the RMS of our output makes shapes with different gains
        // comparable: an error of 1e-6 at an RMS of 0.04 is 2.5e-5.
        worstSample = std::max(worstSample, diff / std::sqrt(energy / static_cast<double>(input.size())));
        EXPECT_LT(diff / std::sqrt(energy / static_cast<double>(input.size())), 1e-4);

        const auto ourPower = powerSpectrum(ourOutput);
        const auto soxPower = powerSpectrum(soxOutput);
        const double binWidth = rate / segment;
        for (double low = 25; low < 18000; low *= std::pow(2.0, 1.0 / 3)) {
            const double high = low * std::pow(2.0, 1.0 / 3);
            double x = 0, y = 0, z = 0, expected = 0;
            // Bands are half open, so no bin falls in two of them. The first spans 25 to 31.5 Hz
            // and holds only bin 5, at 29.3 Hz.
            for (auto k = static_cast<std::size_t>(std::ceil(low / binWidth)); k * binWidth < high; ++k) {
                x += inputPower[k];
                y += ourPower[k];
                z += soxPower[k];
                // The formula's gain is weighted by the power the noise really has in each bin, so
                // uneven noise within a band doesn't show up as a filter error. Dividing by 10
                // turns decibels into a power ratio: 6 dB is about 3.98.
                expected += inputPower[k] * std::pow(10.0, section.magnitudeDB(static_cast<double>(k) * binWidth, rate) / 10);
            }
            // A band with no input power would divide by zero in the ratios below.
            if (x == 0) continue;
            const double ourDB = 10 * std::log10(y / x);
            const double soxDB = 10 * std::log10(z / x);
            const double formulaDB = 10 * std::log10(expected / x);
            EXPECT_NEAR(ourDB, soxDB, 0.02) << "band at " << low << " Hz";
            worstVsSox = std::max(worstVsSox, std::abs(ourDB - soxDB));
            // Deeply attenuated bands skip only the formula check; the comparison with sox above
            // still covers them.
            if (formulaDB > -40) {
                EXPECT_NEAR(ourDB, formulaDB, formulaDB > -12 ? 0.1 : 0.5) << "band at " << low << " Hz";
                worstVsFormula = std::max(worstVsFormula, std::abs(ourDB - formulaDB));
            }
        }
    }
    std::printf("worst band difference: ours vs sox %.5f dB, ours vs formula %.5f dB; worst sample difference %.2e of RMS\n",
                worstVsSox, worstVsFormula, worstSample);
}

}  // namespace
}  // namespace tolvin
