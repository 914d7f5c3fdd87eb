/*
 * Computes the timer's sounds as mono float samples and packs such samples into a 16-bit WAV file
 * in memory. The tick is one short decaying burst; the chime adds three overlapping strikes in
 * double precision before scaling the sum. Both pass through the same final step, which keeps
 * samples within -1 and 1. The WAV writer takes any sample list and does its own limiting.
 */
#include "core/Tools/ToneSynth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tolvin::ToneSynth {

namespace {

float finished(double value) {
    // NaN is caught first because the clamp would hand it on.
    if (std::isnan(value)) return 0;
    return static_cast<float>(std::clamp(value, -1.0, 1.0));
}

// WAV numbers are little-endian, so the low byte goes first whatever the machine's own order.
void put16(platform::Data& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t(v >> 8));
}
void put32(platform::Data& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t((v >> (8 * i)) & 0xff));
}
// Writes exactly four characters without a terminator, so the text must have at least four.
void putText(platform::Data& out, const char* text) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(text[i]));
}

}  // namespace

std::vector<float> tick() {
    constexpr double twoPi = 2 * std::numbers::pi;
    const int count = sampleRate * 25 / 1000;  // 1102
    std::vector<float> out(count);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / sampleRate;
        // The two weights add up to 0.9, so the tone stays below full scale.
        const double tone = 0.55 * std::sin(twoPi * 2400 * t) + 0.35 * std::sin(twoPi * 900 * t);
        // The decay leaves about 0.0015 of the level at 25 ms, so the end of the buffer makes no
        // audible step.
        out[i] = finished(std::exp(-260 * t) * tone);
    }
    return out;
}

std::vector<float> chime() {
    constexpr double twoPi = 2 * std::numbers::pi;
    struct Strike {
        double start, f;
    };
    constexpr Strike strikes[] = {{0, 1318.5}, {0.22, 987.8}, {0.44, 1318.5}};
    const int count = sampleRate * 16 / 10;  // 70560
    // Strikes are added on top of each other, so limiting waits until the sum is complete.
    std::vector<double> sum(count, 0.0);
    const double dt = 1.0 / sampleRate;
    for (const auto& s : strikes) {
        // The first sample at or after the strike; from there the sines turn and the decay shrinks
        // by a fixed step per sample, so each sample costs a few multiplications, not three
        // transcendental calls.
        int i = 0;
        while (i < count && double(i) / sampleRate < s.start) ++i;
        if (i >= count) continue;
        // A strike may fall between two samples; this offset starts its phase and decay at the
        // right point.
        const double u0 = double(i) / sampleRate - s.start;
        const double w1 = twoPi * s.f, w2 = twoPi * 2.76 * s.f;
        double s1 = std::sin(w1 * u0), c1 = std::cos(w1 * u0);
        double s2 = std::sin(w2 * u0), c2 = std::cos(w2 * u0);
        const double ds1 = std::sin(w1 * dt), dc1 = std::cos(w1 * dt);
        const double ds2 = std::sin(w2 * dt), dc2 = std::cos(w2 * dt);
        double decay = std::exp(-5.5 * u0);
        const double decayStep = std::exp(-5.5 * dt);
        for (int k = 0; i < count; ++i, ++k) {
            const double u = double(i) / sampleRate - s.start;
            // The level rises linearly over the first 4 ms: 1 ms after the strike it stands at a
            // quarter.
            const double attack = std::min(u / 0.004, 1.0);
            sum[i] += decay * attack * (s1 + 0.28 * s2);
            // The angle-addition formulas turn each sine and cosine pair by one sample. The new
            // values need both old ones, so they are assigned only after both pairs are computed.
            const double n1 = s1 * dc1 + c1 * ds1, m1 = c1 * dc1 - s1 * ds1;
            const double n2 = s2 * dc2 + c2 * ds2, m2 = c2 * dc2 - s2 * ds2;
            s1 = n1, c1 = m1, s2 = n2, c2 = m2;
            decay *= decayStep;
        }
    }
    std::vector<float> out(count);
    // When the third strike starts, the three envelopes add up to at most about 1.78, which this
    // factor brings to about 0.57.
    for (int i = 0; i < count; ++i) out[i] = finished(0.32 * sum[i]);
    return out;
}

std::optional<platform::Data> wav(const std::vector<float>& samples, std::int64_t rate) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t dataSize = std::uint64_t(samples.size()) * 2;
    // The header holds sizes in 32 bits, and the rate limit lets the doubled rate below fit as
    // well.
    if (rate < 0 || rate > std::numeric_limits<std::int32_t>::max() || dataSize + 36 > limit) return std::nullopt;
    platform::Data out;
    out.reserve(44 + dataSize);
    putText(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 of header minus 8 is 36.
    put32(out, std::uint32_t(36 + dataSize));
    putText(out, "WAVE");
    putText(out, "fmt ");
    put32(out, 16);
    // Format 1 is uncompressed PCM, followed by one channel, the sample rate, bytes per second,
    // bytes per frame and bits per sample.
    put16(out, 1);
    put16(out, 1);
    put32(out, std::uint32_t(rate));
    put32(out, std::uint32_t(rate * 2));
    put16(out, 2);
    put16(out, 16);
    putText(out, "data");
    put32(out, std::uint32_t(dataSize));
    for (float x : samples) {
        std::int16_t v = 0;
        // Full scale is 32767 on both sides, so -1 becomes -32767. Limiting comes before the cast,
        // which would be undefined for larger values, and NaN stays silent at 0.
        if (x >= 1) v = 32767;
        else if (!std::isnan(x)) v = static_cast<std::int16_t>(std::trunc(double(std::max(x, -1.0f)) * 32767));
        put16(out, static_cast<std::uint16_t>(v));
    }
    return out;
}

}  // namespace tolvin::ToneSynth
