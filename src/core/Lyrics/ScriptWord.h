#pragma once
// Timed words as the lyrics renderers see them, and the constellation look's clock: which
// page is current, how far each page and word has come at one moment, the camera that
// drifts toward the current page and the drift of a page as it fades away.
#include <optional>
#include <string>
#include <vector>

#include "core/App/InitialValues.h"
#include "core/Lyrics/Lyrics.h"
#include "core/Lyrics/StarLayout.h"
#include "platform/foundation/Geometry.h"

namespace tolvin {

struct ScriptWord {
    std::string text;   // trimmed of punctuation at both ends
    double start = 0;
    double end = 0;     // never before start
    int line = 0;       // index of the lyrics line
    bool timed = false; // false when the word times were estimated

    bool operator==(const ScriptWord&) const = default;
};

class WordStage {
public:
    static constexpr double pageLead = 0.7;
    static constexpr double pageLinger = 5;
    static constexpr double onset = 0.04;
    static constexpr double firstPageLead = 4;
    static constexpr double arriveLead = 0.06;
    static constexpr double arriveTime = 0.16;
    static constexpr double hopTime = 0.2;
    static constexpr double shrinkTime = 0.28;
    static constexpr double fadeOutLead = 0.1;
    static constexpr double fadeOutTime = 0.8;
    static constexpr float upcoming = 0.3f;

    struct WordState {
        float visibility = InitialValues::WordStageWordState::visibility;
        float sung = InitialValues::WordStageWordState::sung;
        float emphasis = InitialValues::WordStageWordState::emphasis;
        float arrival = InitialValues::WordStageWordState::arrival;
        float dot = InitialValues::WordStageWordState::dot;
        float progress = InitialValues::WordStageWordState::progress;
        bool operator==(const WordState&) const = default;
    };

    struct Frame {
        std::vector<WordState> words;  // one per word
        std::vector<float> edges;      // drawn fraction of each layout edge
        std::vector<float> pages;      // alpha of each page
        int page = 0;
        std::optional<int> focus;
        bool operator==(const Frame&) const = default;
    };

    std::vector<ScriptWord> words;
    StarLayout layout;
    std::vector<double> pageStarts;
    std::vector<double> pageEnds;

    WordStage() = default;
    // The words and the layout's words must be as many.
    WordStage(std::vector<ScriptWord> words, StarLayout layout);

    // The words of synced lyrics, line by line; other kinds give no lines.
    // Lines left without words are dropped.
    static std::vector<std::vector<ScriptWord>> script(const Lyrics& lyrics);
    // Synced lyrics with lines and no right-to-left, kana, CJK or Hangul text.
    static bool supports(const Lyrics& lyrics);

    Frame frame(double t) const;
    // The same into a frame this stage made before (or an empty one), reusing its storage:
    // only the pages around the current one are visited, so nothing allocates once the
    // frame has its size.
    void frame(double t, Frame& into) const;

private:
    float pageAlpha(int page, double t) const;
    // The pages get their alpha from max(page - 2, 0) through page + 1.
    std::pair<int, int> window(int page) const;
    // Suffix minima of the word and page starts: the last index started by t in log time.
    std::vector<double> wordStartFloor_;
    std::vector<double> pageLeadFloor_;  // of pageStarts - pageLead
    std::vector<int> pageEdges_;         // page i's edges are [pageEdges_[i], pageEdges_[i + 1])
};

// The camera: a critically damped spring toward the current page.
struct CameraPath {
    platform::Point position;
    platform::Point velocity;  // points per second
    double omega = 0;          // radians per second

    CameraPath() = default;
    CameraPath(platform::Point position, double omega) : position(position), omega(omega) {}

    // The page's origin from the centre of the area, leaned toward the focus star.
    static platform::Point target(int page, std::optional<int> focus, const StarLayout& layout);
    // The exact spring over dt: never overshoots, the same at any frame rate.
    void step(platform::Point toward, double dt);
    void snap(platform::Point to) {
        position = to;
        velocity = {};
    }
    bool isSettled(platform::Point target) const;

    bool operator==(const CameraPath&) const = default;
};

namespace ConstellationMotion {
inline constexpr double driftReach = 0.16;
inline constexpr float pastDim = 0.22f;

struct Offset {
    double dx = 0;
    double dy = 0;
    double scale = 1;
    bool operator==(const Offset&) const = default;
};
struct Heading {
    double dx = 0;
    double dy = 0;
    bool operator==(const Heading&) const = default;
};

// A leaving page spreads, drifts along its heading and shrinks as its alpha falls; a page
// that is not leaving stays put.
Offset offset(int index, int count, platform::Point local, platform::Point centre, int page, std::uint64_t seed,
              float alpha, bool leaving, double extent);
// An upward unit vector with a seeded sideways lean per page.
Heading heading(int page, std::uint64_t seed);
// A finished word dims to 78 % as its emphasis fades.
float lit(float emphasis, float progress);
}  // namespace ConstellationMotion

}  // namespace tolvin
