/*
 * Sorts frame times, splits the gaps between them into pauses and ordinary gaps, and derives
 * counts and percentiles in milliseconds. Pauses stay out of the percentiles and the hitches, so
 * an idle stretch does not pass for a slow frame. line renders the result as text, and equality is
 * built on that text.
 */
#include "core/Rendering/FrameTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvin {

FrameTimeline::FrameTimeline(std::vector<double> times, double interval, double pauseAfter) {
    std::sort(times.begin(), times.end());
    frames = static_cast<int>(times.size());
    if (times.size() < 2 || !(interval > 0)) {
        expectedFrames = frames;
        return;
    }
    std::vector<double> gaps;
    gaps.reserve(times.size() - 1);
    double sum = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        double d = times[i] - times[i - 1];
        double ms = d * 1000.0;
        if (d >= pauseAfter) {
            pauses += 1;
            longestPause = std::max(longestPause, ms);
            continue;
        }
        gaps.push_back(ms);
        sum += d;
        if (isHitch(d, interval)) {
            hitches += 1;
            // The list stops at keep entries while hitches goes on counting.
            if (hitchList.size() < static_cast<std::size_t>(keep)) hitchList.push_back({times[i] - times[0], ms});
        }
    }
    double expected = std::round(sum / interval);  // halves away from zero
    // Times 0, 0.01, 0.04 and 5 with interval 0.01 and pauseAfter 1: the ordinary gaps add up to
    // 0.04, which makes 4, plus 1 pause, plus 1 for the first frame, so 6.
    expectedFrames = (std::isfinite(expected) && std::fabs(expected) < 1e9 ? static_cast<int>(expected) : 0) + pauses + 1;
    std::sort(gaps.begin(), gaps.end());
    p50 = percentile(gaps, 0.5);
    p95 = percentile(gaps, 0.95);
    p99 = percentile(gaps, 0.99);
    max = gaps.empty() ? 0.0 : gaps.back();
}

double FrameTimeline::percentile(const std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    long count = static_cast<long>(values.size());
    double k = std::ceil(p * static_cast<double>(count));
    // Clamped before the cast, since converting an out-of-range double to long is undefined.
    long index = std::isfinite(k) ? static_cast<long>(std::clamp(k, -1.0, static_cast<double>(count))) - 1 : 0;
    index = std::clamp(index, 0L, count - 1);
    return values[static_cast<std::size_t>(index)];
}

std::string FrameTimeline::line() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "frames=%d expected=%d hitches=%d pauses=%d p50=%.2f p95=%.2f p99=%.2f max=%.2f longest_pause=%.0f",
                  frames, expectedFrames, hitches, pauses, p50, p95, p99, max, longestPause);
    return buf;
}

bool operator==(const FrameTimeline& a, const FrameTimeline& b) {
    // Comparing text makes milliseconds equal once they round alike.
    if (a.line() != b.line() || a.hitchList.size() != b.hitchList.size()) return false;
    for (std::size_t i = 0; i < a.hitchList.size(); ++i)
        if (a.hitchList[i].at != b.hitchList[i].at) return false;
    return true;
}

}  // namespace tolvin
