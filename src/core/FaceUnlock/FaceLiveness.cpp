/*
 * Stores liveness samples as JSON, keeps the thresholds of each strictness and judges whether a
 * run of samples shows a live face. The judge sorts a copy by time, counts blinks, and measures
 * how widely the angles, nose offset and face centre vary. It then decides in a fixed order: too
 * little data, flat picture, live, or keep watching. A NaN measurement fails the comparisons it
 * meets, so it cannot help a sample set to pass.
 */
#include "core/FaceUnlock/FaceLiveness.h"
#include "core/FaceUnlock/RawValues.h"

#include <algorithm>
#include <cmath>

#include "core/FaceUnlock/FaceEmbedding.h"

namespace tolvin {

using platform::json::OrderedJson;

namespace {
// This order must match the `values` arrays below and the field order of LivenessSample, which
// fromJSON fills by position. A swapped entry would silently exchange two measurements.
constexpr std::array<const char*, 7> sampleKeys{"time", "eyeOpenness", "yaw", "pitch", "noseOffset", "centerX", "centerY"};
}

OrderedJson LivenessSample::toJSON() const {
    const double values[] = {time, eyeOpenness, yaw, pitch, noseOffset, centerX, centerY};
    OrderedJson o = OrderedJson::object();
    for (std::size_t i = 0; i < sampleKeys.size(); ++i) o[sampleKeys[i]] = values[i];
    return o;
}

LivenessSample LivenessSample::fromJSON(const OrderedJson& value) {
    double values[7];
    for (std::size_t i = 0; i < sampleKeys.size(); ++i) {
        const auto v = platform::json::number(value, sampleKeys[i]);
        // The first bad key ends the read, so no partly filled sample is returned.
        if (!v) throw FaceDecodingError(std::string("A liveness sample needs a number under \"") + sampleKeys[i] + "\"");
        values[i] = *v;
    }
    return {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

namespace LivenessStrictnesses {
namespace {
struct Row {
    const char* title;
    const char* summary;
    double minimumDuration;
    int blinks;
    double motion, parallax;
};
const Row& row(LivenessStrictness s) {
    static const Row rows[] = {
        {"Relaxed", "A blink or a small head movement", 0.6, 1, 0.035, 0.02},
        {"Standard", "One clear blink", 0.8, 1, 0.05, 0.03},
        {"Strict", "Two blinks and a clear head turn", 1.5, 2, 0.08, 0.045},
    };
    // Indexed by the enum's value, so the rows must stay in the order relaxed, standard, strict.
    return rows[static_cast<int>(s)];
}
}  // namespace
std::string_view title(LivenessStrictness s) { return row(s).title; }
std::string_view summary(LivenessStrictness s) { return row(s).summary; }
double minimumDuration(LivenessStrictness s) { return row(s).minimumDuration; }
int blinksNeeded(LivenessStrictness s) { return row(s).blinks; }
double motionNeeded(LivenessStrictness s) { return row(s).motion; }
double parallaxNeeded(LivenessStrictness s) { return row(s).parallax; }
}  // namespace LivenessStrictnesses

std::string_view rawValue(LivenessStrictness s) {
    switch (s) {
        case LivenessStrictness::relaxed: return "relaxed";
        case LivenessStrictness::standard: return "standard";
        case LivenessStrictness::strict: return "strict";
    }
    return "";
}

std::optional<LivenessStrictness> livenessStrictnessFromRawValue(std::string_view raw) {
    return faceunlock::caseWithRawValue(LivenessStrictnesses::allCases, raw);
}

std::string_view rawValue(LivenessReport::Verdict v) {
    switch (v) {
        case LivenessReport::Verdict::watching: return "watching";
        case LivenessReport::Verdict::live: return "live";
        case LivenessReport::Verdict::flat: return "flat";
    }
    return "";
}

namespace LivenessJudge {

namespace {
// NaNs break the ordering the standard algorithms need: they go last, all equivalent, and the
// arithmetic that meets one answers NaN.
bool before(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// The percentile by selection rather than a full sort: the two neighbouring ranks it needs are
// found in linear time (a judgement runs on every camera frame). NaNs rank above every number;
// they are moved to the end first so the selection compares plain numbers. Reorders `v`.
double selectPercentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const std::size_t n = v.size();
    // The rank may fall between two values: for 5 values and p = 0.9 it is 3.6, so the result lies
    // 0.6 of the way from index 3 to index 4.
    const double x = p * static_cast<double>(n - 1);
    // A fraction outside 0...1, or NaN, has no rank; the negated test catches NaN too.
    if (!(x >= 0) || x > static_cast<double>(n - 1)) return std::nan("");
    const std::size_t lo = static_cast<std::size_t>(std::floor(x));
    const std::size_t hi = std::min(lo + 1, n - 1);
    const auto numbers = std::partition(v.begin(), v.end(), [](double d) { return !std::isnan(d); });
    if (hi >= static_cast<std::size_t>(numbers - v.begin())) return std::nan("");  // a NaN takes part
    const auto at = [&v](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    // Afterwards everything from `hi` up to `numbers` is at least v[lo], so the smallest of that
    // tail is the next rank and no further sorting is needed.
    std::nth_element(v.begin(), at(lo), numbers);
    const double low = v[lo];
    const double high = hi == lo ? low : *std::min_element(at(hi), numbers);
    return low + (x - static_cast<double>(lo)) * (high - low);
}

template <class Field>
double spread(std::span<const LivenessSample> samples, Field field, std::vector<double>& scratch) {
    // The distance between the 10th and 90th percentiles, so a lone outlier among many frames
    // counts for little. `scratch` is refilled on each call and only saves allocations; the
    // reordering by the first selection does not affect the second.
    if (samples.size() < 2) return 0;
    scratch.clear();
    for (const auto& s : samples) scratch.push_back(s.*field);
    const double high = selectPercentile(scratch, 0.9);
    return high - selectPercentile(scratch, 0.1);
}

// NaN-aware larger of two: NaN compared fails every test, so the result fails too.
double larger(double a, double b) {
    // std::max would return `a` when `b` is NaN and hide the bad measurement.
    if (std::isnan(a) || std::isnan(b)) return std::nan("");
    return std::max(a, b);
}
}  // namespace

double percentile(std::vector<double> values, double fraction) { return selectPercentile(values, fraction); }

int countBlinks(std::span<const LivenessSample> samples) {
    if (samples.size() < 3) return 0;
    std::vector<double> openness;
    openness.reserve(samples.size());
    for (const auto& s : samples) openness.push_back(s.eyeOpenness);
    // The open-eye level is taken from this person's own upper quartile, which the few low frames
    // of a blink barely move.
    const double open = percentile(std::move(openness), 0.75);
    // With a level below 0.12, or NaN, closed and open cannot be told apart, so nothing is
    // counted.
    if (!(open >= 0.12)) return 0;

    bool seenOpen = false;
    std::optional<double> closureStart;
    int closedCount = 0;
    std::optional<double> lastOpen;
    int blinks = 0;
    for (const auto& s : samples) {
        // Two thresholds keep noise from flickering between states. With `open` at 0.30, under
        // 0.165 is closed and from 0.24 is open; values between neither start nor finish a blink.
        const bool isClosed = s.eyeOpenness < 0.55 * open;
        const bool isOpen = s.eyeOpenness >= 0.8 * open;
        if (isOpen) {
            if (closureStart) {
                const bool quick = s.time - *closureStart <= 0.8;
                // A single closed frame counts only if the open frames around it are more than 0.2
                // s apart, as at a low frame rate. Open at 1.00, closed at 1.05, open at 1.10 is
                // taken as noise; open at 1.00, closed at 1.15, open at 1.30 is a blink.
                const bool apart = !lastOpen || s.time - *lastOpen > 0.2;
                if (quick && (closedCount >= 2 || apart)) ++blinks;
            }
            closureStart.reset();
            closedCount = 0;
            seenOpen = true;
            lastOpen = s.time;
            continue;
        }
        // A closure must follow an open frame, so a scan that begins with shut eyes does not score
        // when they first open.
        if (isClosed && seenOpen) {
            if (!closureStart) {
                closureStart = s.time;
                closedCount = 0;
            }
            ++closedCount;
        }
        // Eyes not open again after 0.6 s are resting or looking down, so the closure is dropped
        // and a new open frame is required. Open frames never get here, which is why the check
        // above can still accept a reopening up to 0.8 s after the start.
        if (closureStart && s.time - *closureStart > 0.6) {
            closureStart.reset();
            closedCount = 0;
            seenOpen = false;
        }
    }
    return blinks;
}

LivenessReport judge(std::span<const LivenessSample> input, LivenessStrictness strictness) {
    std::vector<LivenessSample> samples(input.begin(), input.end());
    const auto earlier = [](const LivenessSample& a, const LivenessSample& b) { return before(a.time, b.time); };
    // Samples already in order skip the sort; the stable sort keeps equal times in arrival order.
    // NaN times go last, make the duration NaN and so end in `watching`.
    if (!std::is_sorted(samples.begin(), samples.end(), earlier)) std::stable_sort(samples.begin(), samples.end(), earlier);
    LivenessReport r;
    const std::span<const LivenessSample> sorted(samples);
    r.duration = samples.empty() ? 0 : samples.back().time - samples.front().time;
    r.blinks = countBlinks(sorted);
    std::vector<double> scratch;
    scratch.reserve(samples.size());
    r.headMotion = larger(spread(sorted, &LivenessSample::yaw, scratch), spread(sorted, &LivenessSample::pitch, scratch));
    r.parallax = spread(sorted, &LivenessSample::noseOffset, scratch);
    r.travel = larger(spread(sorted, &LivenessSample::centerX, scratch), spread(sorted, &LivenessSample::centerY, scratch));

    using V = LivenessReport::Verdict;
    namespace S = LivenessStrictnesses;
    // The measurements are already filled in, so a report that is still watching carries them too.
    if (samples.size() < 6 || !(r.duration >= S::minimumDuration(strictness))) {
        r.verdict = V::watching;
        return r;
    }
    // The face crossed the image while the nose hardly shifted against the eyes and the head
    // hardly turned, as a moved picture does. This comes before the live test, so blinks cannot
    // outvote it: at standard, travel 0.07, parallax 0.01 and motion 0.02 are flat.
    if (r.travel >= 0.06 && r.parallax < 0.012 && r.headMotion < S::motionNeeded(strictness) / 2) {
        r.verdict = V::flat;
        return r;
    }
    bool live = false;
    // Relaxed accepts any one sign, standard looks at blinks alone, strict wants all three. The
    // limits are written out here and repeat those in the row table, so a change must be made in
    // both places.
    switch (strictness) {
        case LivenessStrictness::relaxed: live = r.blinks >= 1 || r.headMotion >= 0.035 || r.parallax >= 0.02; break;
        case LivenessStrictness::standard: live = r.blinks >= 1; break;
        case LivenessStrictness::strict: live = r.blinks >= 2 && r.headMotion >= 0.08 && r.parallax >= 0.045; break;
    }
    r.verdict = live ? V::live : V::watching;
    return r;
}

}  // namespace LivenessJudge

}  // namespace tolvin
