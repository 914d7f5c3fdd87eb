#pragma once
// The cascade look: the words of the current line as a ladder, the word being sung large
// on the bottom rung and each earlier word a rung higher, smaller and fainter, until it
// leaves above the fourth; the previous line climbs away as a new one starts.
#include <array>
#include <vector>

#include "core/Lyrics/LyricsTimeline.h"

namespace tolvin {

struct CascadeLayout {
    static constexpr int depth = 4;
    static constexpr std::array<double, 4> scales = {1.0, 0.7, 0.5, 0.35};
    static constexpr std::array<double, 4> opacities = {1.0, 0.6, 0.35, 0.15};
    static constexpr double lift = 0.25;   // seconds of a climb, and the scale one slot past the ladder
    static constexpr double clear = 0.25;  // seconds the previous line takes to leave
    static constexpr double crossFade = 0.2;
    static constexpr double leading = 1.04;
    static constexpr double springPeak = 0.18;

    struct Rung {
        int word = 0;  // index into the timeline's words
        double slot = 0;
        double scale = 1;
        double opacity = 0;
        double rise = 0;  // row heights above the bottom rung
        double age = 1;
        bool newest = false;
        bool operator==(const Rung&) const = default;
    };

    // Newest first, each with opacity above 0.002.
    static std::vector<Rung> rungs(const LyricsTimeline& timeline, double t, bool motion);
    // The same into `into` (replaced), for a caller that keeps its storage.
    static void rungs(const LyricsTimeline& timeline, double t, bool motion, std::vector<Rung>& into);
    static double scale(double slot);
    static double opacity(double slot);
    static double rise(double slot);
    // The whole ladder in row heights.
    static double height();
    // Remaining fraction of the newest word's drop (1 at first, once past 0, then 0).
    static double entry(double age, double overshoot, bool motion);
    static double entryScale(double age, double overshoot, bool motion);
};

}  // namespace tolvin
