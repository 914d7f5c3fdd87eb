/*
 * Converts a filter shape with its frequency, Q and gain into second-order coefficients, and
 * derives a response in dB or a stability verdict from them. design() limits its inputs before any
 * trigonometry, so the shape formulas work with a frequency strictly between 0 and half the sample
 * rate. The kind names convert both ways through one table, the switch in rawValue().
 */
#include "core/Audio/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin {

std::string_view rawValue(BiquadKind kind) {
    switch (kind) {
    case BiquadKind::peaking: return "peaking";
    case BiquadKind::lowShelf: return "lowShelf";
    case BiquadKind::highShelf: return "highShelf";
    case BiquadKind::lowPass: return "lowPass";
    case BiquadKind::highPass: return "highPass";
    }
    return "peaking";
}

std::optional<BiquadKind> biquadKindFromRawValue(std::string_view raw) {
    for (auto kind : allBiquadKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

BiquadCoefficients BiquadCoefficients::design(BiquadKind kind, double frequency, double q, double gainDB,
                                              double sampleRate) {
    if (!(sampleRate > 0) || !std::isfinite(frequency) || !std::isfinite(q) || !std::isfinite(gainDB))
        return identity;
    // The upper limit comes last, so it wins when the two cross: at a rate of 2, a request for 1
    // Hz becomes 0.98 Hz.
    double f = std::max(frequency, 1.0);
    f = std::min(f, sampleRate * 0.5 * 0.98);
    const double w0 = 2 * std::numbers::pi * f / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    // Dividing by 40 makes this the square root of the linear gain, because the formulas apply it
    // twice. A peaking filter reaches A·A at its centre: +12 dB gives A ≈ 1.995 and a gain of ≈
    // 3.98.
    const double A = std::pow(10.0, gainDB / 40);
    const double qq = q <= 0.05 ? 0.05 : q;
    const double alpha = sn / (2 * qq);
    const double k = 2 * std::sqrt(A) * alpha;

    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (kind) {
    case BiquadKind::peaking:
        b0 = 1 + alpha * A;
        b1 = -2 * cs;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cs;
        a2 = 1 - alpha / A;
        break;
    case BiquadKind::lowShelf:
        b0 = A * ((A + 1) - (A - 1) * cs + k);
        b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - k);
        a0 = (A + 1) + (A - 1) * cs + k;
        a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - k;
        break;
    case BiquadKind::highShelf:
        b0 = A * ((A + 1) + (A - 1) * cs + k);
        b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - k);
        a0 = (A + 1) - (A - 1) * cs + k;
        a1 = 2 * ((A - 1) - (A + 1) * cs);
        a2 = (A + 1) - (A - 1) * cs - k;
        break;
    case BiquadKind::lowPass:
        b0 = b2 = (1 - cs) / 2;
        b1 = 1 - cs;
        a0 = 1 + alpha;
        a1 = -2 * cs;
        a2 = 1 - alpha;
        break;
    case BiquadKind::highPass:
        b0 = b2 = (1 + cs) / 2;
        b1 = -(1 + cs);
        a0 = 1 + alpha;
        a1 = -2 * cs;
        a2 = 1 - alpha;
        break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double BiquadCoefficients::magnitudeDB(double at, double sampleRate) const {
    const double s = std::sin(std::numbers::pi * at / sampleRate);
    const double phi = s * s;
    const double n = (b0 + b1 + b2) * (b0 + b1 + b2) - 4 * (b0 * b1 + 4 * b0 * b2 + b1 * b2) * phi +
                     16 * b0 * b2 * phi * phi;
    const double d = (1 + a1 + a2) * (1 + a1 + a2) - 4 * (a1 + 4 * a2 + a1 * a2) * phi + 16 * a2 * phi * phi;
    // The negated tests also catch NaN. A high-pass at 0 Hz has coefficients that sum to zero, so
    // it ends here.
    if (!(n > 0) || !(d > 0)) return -240;
    return 10 * std::log10(n / d);
}

// Both poles lie inside the unit circle exactly when these hold. With a1 = -1.9, a2 = 0.95 passes
// (1.9 < 1.95) and a2 = 0.85 fails.
bool BiquadCoefficients::isStable() const { return std::abs(a2) < 1 && std::abs(a1) < 1 + a2; }

}  // namespace tolvin
