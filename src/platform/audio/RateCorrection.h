#pragma once
// Holding a playback that is fed by a recording on another clock at its target fill: the
// recording's source keeps one clock, the playback's device its own, so over minutes the
// playback's buffer would fill up (adding delay) or run dry (gaps). The playback's rate is nudged
// instead, never by more than half a percent, so the difference is resampled away unheard.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace platform {

struct RateCorrection {
    static constexpr double maxDeviation = 0.005;  // ±0.5 %, a bound for safety: clocks differ by ppm
    // 1 ms off target asks 10 ppm: a tone moves by a hundredth of a hertz, and the fragment's
    // jitter stays under the rate's 1 Hz step.
    static constexpr double gainPerSecond = 0.01;
    static constexpr double smoothing = 0.1;       // share of each new reading in the average

    static constexpr int settleReadings = 8;       // the fill a started stream settles at is the target
    // Clocks drift by fractions of a millisecond a second; a fill that jumps by more than this
    // between readings is the server changing the device's latency (a stream came or went), and
    // the new fill becomes the target rather than an error to steer away.
    static constexpr double jump = 0.020;

    std::uint32_t nominal = 0;
    std::optional<double> target;   // seconds; set from the settled average when not given
    std::optional<double> average;  // smoothed fill, seconds
    int readings = 0;

    // A new reading of the playback's fill (seconds until a sample written now is played); the
    // rate to play at. Readings that are not finite or negative change nothing.
    std::uint32_t next(double fill) {
        if (nominal == 0) return 0;
        if (!std::isfinite(fill) || fill < 0) return current();
        if (average && target && std::fabs(fill - *average) > jump) {
            target = average = fill;
            return current();
        }
        average = average ? *average + smoothing * (fill - *average) : fill;
        if (!target && ++readings >= settleReadings) target = *average;
        return current();
    }

    // Fuller than the target: play faster, so the device takes what waits sooner; emptier: slower.
    std::uint32_t current() const {
        if (nominal == 0) return 0;
        if (!target || !average) return nominal;
        const double deviation = std::clamp(gainPerSecond * (*average - *target), -maxDeviation, maxDeviation);
        return std::uint32_t(std::lround(double(nominal) * (1 + deviation)));
    }
};

}  // namespace platform
