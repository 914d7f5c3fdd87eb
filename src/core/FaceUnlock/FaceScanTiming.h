#pragma once
// How long each stage of one face scan took, summarised in one log line.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/App/InitialValues.h"

namespace tolvin {

// `value` with exactly `places` fraction digits and a point as the decimal mark, whatever the
// locale. Also what the scan's log lines use for distances and measures.
std::string decimals(double value, int places);

struct FaceScanTiming {
    enum class Mark { setup, running, firstFrame, firstFace, recognised, live, passed, failed, settled, typing, typed, unlocked };
    static constexpr std::array<Mark, 12> allMarks{Mark::setup,  Mark::running, Mark::firstFrame, Mark::firstFace,
                                                   Mark::recognised, Mark::live, Mark::passed,     Mark::failed,
                                                   Mark::settled, Mark::typing, Mark::typed,      Mark::unlocked};
    // The per-frame lists stop growing here, so a long scan stays small.
    static constexpr std::size_t listCap = 400;

    explicit FaceScanTiming(std::optional<double> sinceLock = std::nullopt) : sinceLock(sinceLock) {}

    std::optional<double> sinceLock;
    std::map<Mark, double> marks;
    int frames = InitialValues::FaceScanTiming::frames;
    std::optional<double> firstFrameTime, lastFrameTime;
    std::vector<double> analysis;
    std::vector<double> embeds;

    // The first time wins; a negative time is kept as 0.
    void mark(Mark m, double at);
    void frame(double at, double analysisDuration, std::optional<double> embedDuration);

    double framesPerSecond() const;
    double medianAnalysis() const;
    double longestAnalysis() const;
    double medianEmbed() const;
    std::optional<double> firstFrameToPass() const;
    std::string summary() const;

    friend bool operator==(const FaceScanTiming&, const FaceScanTiming&) = default;
};

std::string_view rawValue(FaceScanTiming::Mark mark);
std::optional<FaceScanTiming::Mark> faceScanTimingMarkFromRawValue(std::string_view raw);

}  // namespace tolvin
