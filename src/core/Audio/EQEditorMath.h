#pragma once
// The numbers behind the equalizer's response editor: the gain list the curve animates, the
// log-frequency and decibel axis, and a band fader's texts and drag arithmetic.
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace tolvin {

// One gain per band, animated element by element; lists of different lengths add as if the
// shorter one ended in zeros.
struct EQGainVector {
    std::vector<double> values;

    friend EQGainVector operator+(const EQGainVector& a, const EQGainVector& b);
    friend EQGainVector operator-(const EQGainVector& a, const EQGainVector& b);
    void scale(double by);
    EQGainVector scaled(double by) const;
    double magnitudeSquared() const;
    static EQGainVector zero() { return {}; }

    bool operator==(const EQGainVector&) const = default;
};

namespace EQAxis {
// The first band's frequency (32 Hz without bands) and the number of columns, each worked out once.
double lowest();
double columns();
// A fraction of the width (0 left, 1 right) to a frequency and back; every band sits in the
// middle of its own column.
double frequency(double t);
double position(double frequency);
// The height of `db` (held to ±13) in `rect`: ±12 dB lie 8 points inside the edges.
double y(double db, const platform::Rect& rect);
// The response of the band chain (no preamp, 48 kHz) at `count` evenly spread positions.
std::vector<platform::Point> points(const std::vector<double>& gains, const platform::Rect& rect, int count);
// The drawn response at one frequency, held to ±13 dB; a non-finite one reads as 0.
double drawnDB(const std::vector<double>& gains, double frequency);
}  // namespace EQAxis

namespace EQFader {
inline constexpr double knobSize = 16;
// "0" near zero, else "+2.5", "−12" (U+2212), without a trailing ".0".
std::string gainText(double gain);
// "0 dB" near zero, else "+3.0 dB", "−1.5 dB".
std::string accessibilityValue(double gain);
// Whether the fader reads as 0 (|gain| below 0.05).
bool readsZero(double gain);
// The knob's centre from the top of a fader `height` points high: +12 dB 8 points below the
// top, −12 dB 8 points above the bottom.
double knobY(double gain, double height);
// The gain after dragging `translationY` points (down positive) from `start`: half the travel
// is 12 dB, snapped to half decibels and held to ±12.
double dragged(double start, double translationY, double height);
// The accessibility steps: one whole decibel, held to ±12.
double incremented(double gain);
double decremented(double gain);
}  // namespace EQFader

// The name of the built-in preset whose gains are exactly these, else "Custom".
std::string eqResponseName(const std::vector<double>& gains);

}  // namespace tolvin
