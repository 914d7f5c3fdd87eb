/*
 * Gathers the times and durations of one scan and condenses them into a line of text. mark() and
 * frame() are the writers; the other methods compute their answer from the stored values when
 * asked, so they can be called mid-scan. Times must be seconds from one common origin, because
 * rates and intervals are plain differences.
 */
#include "core/FaceUnlock/FaceScanTiming.h"
#include "core/FaceUnlock/RawValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tolvin {

std::string decimals(double value, int places) {
    char buffer[400];  // a fixed-point double needs at most 309 digits before the point
    // Limiting `places` to 17 keeps the longest result, a sign, 309 digits, the point and 17
    // decimals, at 328 characters, inside the buffer.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(places, 0, 17));
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("nan");
}

namespace {
// Whole milliseconds, halves away from zero.
std::string milliseconds(double seconds) {
    const double ms = std::round(seconds * 1000);
    // Beyond this bound, or for NaN and infinity, the cast to long long could be undefined, so the
    // text is made from the double.
    if (!std::isfinite(ms) || std::fabs(ms) > 9e15) return decimals(ms, 0);
    return std::to_string(static_cast<long long>(ms));
}

double upperMedian(std::vector<double> values) {
    if (values.empty()) return 0;
    // NaNs are ordered last; a plain < would break the strict ordering std::sort relies on.
    std::sort(values.begin(), values.end(), [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    // An even count gives the upper middle value, not an average: 10, 20, 30, 40 yields 30.
    return values[values.size() / 2];
}
}  // namespace

std::string_view rawValue(FaceScanTiming::Mark mark) {
    using M = FaceScanTiming::Mark;
    switch (mark) {
        case M::setup: return "setup";
        case M::running: return "running";
        case M::firstFrame: return "firstFrame";
        case M::firstFace: return "firstFace";
        case M::recognised: return "recognised";
        case M::live: return "live";
        case M::passed: return "passed";
        case M::failed: return "failed";
        case M::settled: return "settled";
        case M::typing: return "typing";
        case M::typed: return "typed";
        case M::unlocked: return "unlocked";
    }
    return "";
}

std::optional<FaceScanTiming::Mark> faceScanTimingMarkFromRawValue(std::string_view raw) {
    return faceunlock::caseWithRawValue(FaceScanTiming::allMarks, raw);
}

void FaceScanTiming::mark(Mark m, double at) {
    if (marks.contains(m)) return;
    marks.emplace(m, at < 0 ? 0 : at);
}

void FaceScanTiming::frame(double at, double analysisDuration, std::optional<double> embedDuration) {
    // Counts every frame, while the lists stop at listCap. In a longer scan the medians and the
    // maximum therefore describe the early frames and the rate covers all of them.
    ++frames;
    if (!firstFrameTime) firstFrameTime = at;
    lastFrameTime = at;
    mark(Mark::firstFrame, at);
    if (analysis.size() < listCap) analysis.push_back(analysisDuration);
    // An absent or zero duration means no embedding to time, and would drag the median down.
    if (embedDuration && *embedDuration > 0 && embeds.size() < listCap) embeds.push_back(*embedDuration);
}

double FaceScanTiming::framesPerSecond() const {
    if (frames < 2 || !firstFrameTime || !lastFrameTime || !(*firstFrameTime < *lastFrameTime)) return 0;
    // Frames bound one interval fewer than their number: 31 frames over 1 s are 30 fps. The strict
    // comparison above rules out a division by zero.
    return (frames - 1) / (*lastFrameTime - *firstFrameTime);
}

double FaceScanTiming::medianAnalysis() const { return upperMedian(analysis); }
double FaceScanTiming::medianEmbed() const { return upperMedian(embeds); }

double FaceScanTiming::longestAnalysis() const {
    double longest = 0;
    bool any = false;
    for (double a : analysis) {
        // The first value is taken whatever its sign, so the starting 0 is never mistaken for a
        // measurement.
        if (!any || a > longest) longest = a;
        any = true;
    }
    return longest;
}

std::optional<double> FaceScanTiming::firstFrameToPass() const {
    const auto first = marks.find(Mark::firstFrame);
    const auto passed = marks.find(Mark::passed);
    if (first == marks.end() || passed == marks.end()) return std::nullopt;
    return passed->second - first->second;
}

std::string FaceScanTiming::summary() const {
    std::string line;
    auto part = [&line](std::string_view text) {
        if (!line.empty()) line += ' ';
        line += text;
    };
    if (sinceLock) part("lock+" + decimals(*sinceLock, 2));
    // Marks print in the order of allMarks, not of their times, and unset ones are left out. A
    // line may read "setup 0.05 firstFrame 0.31 | 31 frames at 30.0 fps, read 12 ms (max 20)".
    for (auto m : allMarks) {
        const auto it = marks.find(m);
        if (it != marks.end()) part(std::string(rawValue(m)) + " " + decimals(it->second, 2));
    }
    line += " | ";
    line += std::to_string(frames) + " frames at " + decimals(framesPerSecond(), 1) + " fps";
    if (frames > 0)
        line += ", read " + milliseconds(medianAnalysis()) + " ms (max " + milliseconds(longestAnalysis()) + ")";
    if (!embeds.empty()) line += ", network " + milliseconds(medianEmbed()) + " ms";
    return line;
}

}  // namespace tolvin
