#pragma once
// The filter bank the real-time processor runs (up to 16 sections side by side, one vector
// lane per section, plus a linear preamp) and the design of banks and response curves
// from equalizer settings.
#include <cstddef>
#include <utility>
#include <vector>

#include "core/Audio/Biquad.h"
#include "core/Audio/EQSettings.h"

namespace tolvin {

// 16 doubles as one GCC vector; arithmetic on it works on every lane.
typedef double EQLanes __attribute__((vector_size(16 * sizeof(double))));

struct EQCoefficientBank {
    static constexpr int capacity = 16;

    EQLanes b0;
    EQLanes b1;
    EQLanes b2;
    EQLanes a1;
    EQLanes a2;
    double preamp = 1;
    int bandCount = 0;

    EQCoefficientBank();
    static const EQCoefficientBank identity;

    // Lane `index` (0 … 15) as a section, or written from one.
    BiquadCoefficients operator[](int index) const;
    void set(int index, const BiquadCoefficients& section);

    // from + (to − from)·t in every lane and in the preamp; the larger band count.
    static EQCoefficientBank mix(const EQCoefficientBank& from, const EQCoefficientBank& to, double t);

    // Preamp exactly 1 and every lane in use exactly identity.
    bool isTransparent() const;

    friend bool operator==(const EQCoefficientBank& a, const EQCoefficientBank& b);
};

struct EQCurvePoint {
    double frequency;
    double db;
    bool operator==(const EQCurvePoint&) const = default;
};

namespace EQDesign {
EQCoefficientBank bank(const std::vector<double>& gains, double preamp, double sampleRate,
                       const std::vector<EQBand>& bands);
EQCoefficientBank bank(const EQSettings& settings, double sampleRate);
// Total response in dB at one frequency: preamp plus every band with a gain.
double responseDB(const std::vector<double>& gains, double preamp, double at, double sampleRate,
                  const std::vector<EQBand>& bands);
// `count` points from 20 Hz to 20 kHz, evenly spaced on a logarithmic axis.
std::vector<EQCurvePoint> curve(const std::vector<double>& gains, double preamp, int count, double sampleRate);
// 0 at 20 Hz, 1 at 20 kHz; not limited to 0 … 1.
double axisPosition(double frequency);
}  // namespace EQDesign

}  // namespace tolvin
