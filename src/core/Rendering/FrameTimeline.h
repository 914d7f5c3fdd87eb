#pragma once
#include <string>
#include <vector>

namespace tolvin {

// Frame-time statistics of a list of frame times (seconds on the media clock), for diagnostics.
struct FrameTimeline {
    struct Hitch {
        double at = 0;   // seconds since the first frame
        double ms = 0;
        friend bool operator==(const Hitch&, const Hitch&) = default;
    };
    static constexpr int keep = 400;

    int frames = 0;
    int expectedFrames = 0;
    int hitches = 0;
    int pauses = 0;
    double p50 = 0, p95 = 0, p99 = 0;
    double max = 0;
    double longestPause = 0;
    std::vector<Hitch> hitchList;

    FrameTimeline() = default;
    FrameTimeline(std::vector<double> times, double interval, double pauseAfter);

    static bool isHitch(double gap, double interval) { return gap > interval * 1.5 - 0.0005; }
    // `values` sorted ascending; nearest rank, no interpolation.
    static double percentile(const std::vector<double>& values, double p);
    std::string line() const;

    // Equal when the summary lines and the hitch times agree.
    friend bool operator==(const FrameTimeline& a, const FrameTimeline& b);
};

}  // namespace tolvin
