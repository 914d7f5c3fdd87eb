#pragma once
// One second-order filter section: the five shapes, coefficient design, the magnitude
// response in dB and the per-sample update (transposed direct form II). All in double.
#include <array>
#include <optional>
#include <string_view>

namespace tolvin {

enum class BiquadKind { peaking, lowShelf, highShelf, lowPass, highPass };

inline constexpr std::array<BiquadKind, 5> allBiquadKinds{BiquadKind::peaking, BiquadKind::lowShelf,
                                                          BiquadKind::highShelf, BiquadKind::lowPass,
                                                          BiquadKind::highPass};
std::string_view rawValue(BiquadKind kind);
std::optional<BiquadKind> biquadKindFromRawValue(std::string_view raw);

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), already divided by a0.
struct BiquadCoefficients {
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;

    static const BiquadCoefficients identity;

    // Never fails: a non-positive or NaN sample rate, or a non-finite frequency, Q or gain,
    // gives identity. The frequency is kept within 1 Hz … 0.49 × the sample rate and Q at
    // least 0.05; `gainDB` is ignored by the pass filters.
    static BiquadCoefficients design(BiquadKind kind, double frequency, double q, double gainDB, double sampleRate);

    // Magnitude at `frequency` in dB; -240 dB stands for no output.
    double magnitudeDB(double at, double sampleRate) const;
    bool isStable() const;

    bool operator==(const BiquadCoefficients&) const = default;
};

inline constexpr BiquadCoefficients BiquadCoefficients::identity{1, 0, 0, 0, 0};

struct BiquadState {
    double s1 = 0;
    double s2 = 0;

    double process(double x, const BiquadCoefficients& c) {
        const double y = c.b0 * x + s1;
        s1 = s2 + c.b1 * x - c.a1 * y;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    bool operator==(const BiquadState&) const = default;
};

}  // namespace tolvin
