/*
 * Turns band gains into the coefficient bank the audio side runs and the response curve the editor
 * draws. bank() gives each band the lane of its own index, and a band without a usable gain leaves
 * its lane at identity instead of shifting later ones. responseDB() designs its sections through
 * the same helper but adds up their decibels, and curve() samples it along a logarithmic axis.
 */
#include "core/Audio/EQDesign.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tolvin {

namespace {

constexpr double log10Of20 = 1.3010299956639813;
constexpr double unusedGain = 1e-6;

EQLanes splat(double v) {
    EQLanes lanes;
    for (int i = 0; i < EQCoefficientBank::capacity; ++i) lanes[i] = v;
    return lanes;
}

// Comparing two vectors gives a mask per lane and not one bool, hence the loop. A NaN lane makes
// the banks unequal, even to themselves.
bool lanesEqual(const EQLanes& a, const EQLanes& b) {
    for (int i = 0; i < EQCoefficientBank::capacity; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

EQCoefficientBank::EQCoefficientBank() : b0(splat(1)), b1(splat(0)), b2(splat(0)), a1(splat(0)), a2(splat(0)) {}

const EQCoefficientBank EQCoefficientBank::identity{};

BiquadCoefficients EQCoefficientBank::operator[](int index) const {
    assert(index >= 0 && index < capacity);
    return {b0[index], b1[index], b2[index], a1[index], a2[index]};
}

void EQCoefficientBank::set(int index, const BiquadCoefficients& section) {
    assert(index >= 0 && index < capacity);
    b0[index] = section.b0;
    b1[index] = section.b1;
    b2[index] = section.b2;
    a1[index] = section.a1;
    a2[index] = section.a2;
}

// The stable region for a1 and a2 is convex, so mixing two stable sections with t in 0 … 1 gives a
// stable one. The larger band count keeps lanes running that only one side uses, so they can fade
// out.
EQCoefficientBank EQCoefficientBank::mix(const EQCoefficientBank& from, const EQCoefficientBank& to, double t) {
    EQCoefficientBank out;
    out.b0 = from.b0 + (to.b0 - from.b0) * t;
    out.b1 = from.b1 + (to.b1 - from.b1) * t;
    out.b2 = from.b2 + (to.b2 - from.b2) * t;
    out.a1 = from.a1 + (to.a1 - from.a1) * t;
    out.a2 = from.a2 + (to.a2 - from.a2) * t;
    out.preamp = from.preamp + t * (to.preamp - from.preamp);
    out.bandCount = std::max(from.bandCount, to.bandCount);
    return out;
}

// Exact comparison works because bank() never writes the lanes of bands it skips. Lanes past
// bandCount are ignored here, whereas operator== compares them too.
bool EQCoefficientBank::isTransparent() const {
    if (preamp != 1) return false;
    for (int i = 0; i < bandCount && i < capacity; ++i)
        if (b0[i] != 1 || b1[i] != 0 || b2[i] != 0 || a1[i] != 0 || a2[i] != 0) return false;
    return true;
}

bool operator==(const EQCoefficientBank& a, const EQCoefficientBank& b) {
    return lanesEqual(a.b0, b.b0) && lanesEqual(a.b1, b.b1) && lanesEqual(a.b2, b.b2) && lanesEqual(a.a1, b.a1) &&
           lanesEqual(a.a2, b.a2) && a.preamp == b.preamp && a.bandCount == b.bandCount;
}

namespace EQDesign {

namespace {

// The section of one band, or identity where the band cannot be designed.
BiquadCoefficients bandSection(const EQBand& band, double gain, double sampleRate) {
    if (!(sampleRate > 0) || !std::isfinite(band.frequency) || !std::isfinite(band.q)) return BiquadCoefficients::identity;
    return BiquadCoefficients::design(band.kind, band.frequency, band.q, gain, sampleRate);
}

}  // namespace

EQCoefficientBank bank(const std::vector<double>& gains, double preamp, double sampleRate,
                       const std::vector<EQBand>& bands) {
    const auto clamped = EQLayout::clamp(gains);
    // Bands past the sixteenth are dropped.
    const int n = static_cast<int>(std::min<std::size_t>(bands.size(), EQCoefficientBank::capacity));
    EQCoefficientBank out;
    for (int i = 0; i < n; ++i) {
        // Written as a negated >= so that a NaN gain is skipped as well.
        if (static_cast<std::size_t>(i) >= clamped.size() || !(std::abs(clamped[i]) >= unusedGain)) continue;
        out.set(i, bandSection(bands[static_cast<std::size_t>(i)], clamped[i], sampleRate));
    }
    // A non-finite preamp counts as 0 dB. The limits give linear factors from about 0.25 (-12 dB)
    // to 3.98 (+12 dB).
    const double p = std::clamp(std::isfinite(preamp) ? preamp : 0.0, -12.0, 12.0);
    out.preamp = std::pow(10.0, p / 20);
    out.bandCount = n;
    return out;
}

EQCoefficientBank bank(const EQSettings& settings, double sampleRate) {
    return bank(settings.gains(), settings.preamp, sampleRate, EQLayout::bands);
}

double responseDB(const std::vector<double>& gains, double preamp, double at, double sampleRate,
                  const std::vector<EQBand>& bands) {
    if (bands.empty()) return preamp;
    double total = preamp;
    for (std::size_t i = 0; i < bands.size() && i < gains.size(); ++i) {
        if (!(std::abs(gains[i]) > unusedGain)) continue;
        // The sections run in series, so their decibels add: preamp -3 with bands at +6 and +2
        // gives 5.
        total += bandSection(bands[i], gains[i], sampleRate).magnitudeDB(at, sampleRate);
    }
    return total;
}

std::vector<EQCurvePoint> curve(const std::vector<double>& gains, double preamp, int count, double sampleRate) {
    std::vector<EQCurvePoint> out;
    // The step divides by count - 1, so a single point would divide zero by zero.
    if (count < 2) return out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Spans three decades from 20 Hz: a count of 4 gives 20, 200, 2000 and 20000 Hz.
        const double f = std::pow(10.0, 3.0 * i / (count - 1) + log10Of20);
        out.push_back({f, responseDB(gains, preamp, f, sampleRate, EQLayout::bands)});
    }
    return out;
}

double axisPosition(double frequency) {
    // Keeps zero and negative frequencies away from the logarithm; they land at about -0.43, left
    // of the axis.
    const double f = frequency <= 1 ? 1.0 : frequency;
    return (std::log10(f) - log10Of20) / 3;
}

}  // namespace EQDesign

}  // namespace tolvin
