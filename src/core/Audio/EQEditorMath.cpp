/*
 * Translates equalizer gains into curve points, knob positions and texts, and drags back into
 * gains. points() takes equal steps across the width and sends each through frequency(), drawnDB()
 * and y(); position() is the inverse of frequency(). The fader functions share a ±12 dB scale and
 * read a non-finite gain as zero.
 */
#include "core/Audio/EQEditorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Audio/EQDesign.h"
#include "core/Audio/EQSettings.h"

namespace tolvin {

namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The replacement takes three bytes in UTF-8, so the text is rebuilt instead of changed in place.
std::string replaceHyphens(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '-')
            out += "\u2212";
        else
            out += c;
    }
    return out;
}

}  // namespace

EQGainVector operator+(const EQGainVector& a, const EQGainVector& b) {
    EQGainVector r;
    r.values.resize(std::max(a.values.size(), b.values.size()), 0.0);
    for (std::size_t i = 0; i < r.values.size(); ++i)
        r.values[i] = (i < a.values.size() ? a.values[i] : 0.0) + (i < b.values.size() ? b.values[i] : 0.0);
    return r;
}

EQGainVector operator-(const EQGainVector& a, const EQGainVector& b) {
    EQGainVector r;
    r.values.resize(std::max(a.values.size(), b.values.size()), 0.0);
    for (std::size_t i = 0; i < r.values.size(); ++i)
        r.values[i] = (i < a.values.size() ? a.values[i] : 0.0) - (i < b.values.size() ? b.values[i] : 0.0);
    return r;
}

void EQGainVector::scale(double by) {
    for (auto& v : values) v *= by;
}

EQGainVector EQGainVector::scaled(double by) const {
    EQGainVector r = *this;
    r.scale(by);
    return r;
}

double EQGainVector::magnitudeSquared() const {
    double sum = 0;
    for (double v : values) sum += v * v;
    return sum;
}

namespace EQAxis {

double lowest() {
    // Fixed at the first call; a later change to the bands would not show.
    static const double value = EQLayout::bands.empty() ? 32.0 : EQLayout::bands.front().frequency;
    return value;
}

double columns() {
    static const double value = EQLayout::bandCount;
    return value;
}

// One column is one octave, and the half-octave offset puts the lowest band in the middle of the
// first. With ten columns from 32 Hz, t = 0.05 gives 32 Hz and t = 0.15 gives 64 Hz.
double frequency(double t) { return lowest() * std::exp2(columns() * t - 0.5); }

double position(double f) { return (std::log2(f / lowest()) + 0.5) / columns(); }

double y(double db, const platform::Rect& rect) {
    // The limit of 13 lets a curve rise slightly past the 12 dB mark. In a rect 136 high, 12 dB
    // lies 60 from the middle and 13 dB lies 65, still 3 inside the edge.
    const double limited = std::clamp(finiteOr(db, 0), -13.0, 13.0);
    return rect.midY() - (limited / 12) * (rect.height() / 2 - 8);
}

double drawnDB(const std::vector<double>& gains, double f) {
    const double db = EQDesign::responseDB(gains, 0, f, 48000, EQLayout::bands);
    return std::clamp(finiteOr(db, 0), -13.0, 13.0);
}

std::vector<platform::Point> points(const std::vector<double>& gains, const platform::Rect& rect, int count) {
    std::vector<platform::Point> out;
    if (count <= 0) return out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A single point sits at the left edge, which avoids dividing by zero.
        const double t = count == 1 ? 0 : double(i) / (count - 1);
        out.push_back({rect.minX() + t * rect.width(), y(drawnDB(gains, frequency(t)), rect)});
    }
    return out;
}

}  // namespace EQAxis

namespace EQFader {

// Below 0.05 one decimal would print as a signed zero such as "+0.0".
bool readsZero(double gain) { return !std::isfinite(gain) || std::fabs(gain) < 0.05; }

std::string gainText(double gain) {
    if (readsZero(gain)) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", gain);
    std::string s = text;
    // Trimming works on the rounded text, so 0.96 becomes "+1.0" and then "+1".
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.erase(s.size() - 2);
    return replaceHyphens(s);
}

std::string accessibilityValue(double gain) {
    if (readsZero(gain)) return "0 dB";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", gain);
    return replaceHyphens(text);
}

double knobY(double gain, double height) {
    // For a height of 136 the travel is 120: +12 dB gives 8, 0 dB gives 68 and -12 dB gives 128.
    const double travel = height - 16;
    return travel * 0.5 * (1 - finiteOr(gain, 0) / 12) + 8;
}

double dragged(double start, double translationY, double height) {
    const double travel = finiteOr(height, 16) - 16;
    // Upward movement is negative, hence the factor -12. At height 136, dragging 23 points up from
    // 0 gives 4.6, which snaps to 4.5. The floor of 1 on the divisor covers faders with no travel.
    const double raw = finiteOr(start, 0) + (finiteOr(translationY, 0) / std::max(travel / 2, 1.0)) * -12;
    const double snapped = std::round(raw * 2) / 2;
    return std::clamp(snapped, -12.0, 12.0);
}

double incremented(double gain) { return std::min(finiteOr(gain, 0) + 1, 12.0); }
double decremented(double gain) { return std::max(finiteOr(gain, 0) - 1, -12.0); }

}  // namespace EQFader

std::string eqResponseName(const std::vector<double>& gains) {
    // Gains must match exactly in value and length, and the first matching preset wins.
    for (const auto& preset : EQPreset::builtIn())
        if (preset.gains == gains) return preset.name;
    return "Custom";
}

}  // namespace tolvin
