#pragma once
// The constellation look's geometry: every word of a song as a star with its label beside
// it, a few neighbouring words to a page, pages placed inside a safe rectangle and clear of
// a strip to avoid. Seeded and deterministic: the same words, rectangles and seed always
// give the same layout. Points, y down.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/App/InitialValues.h"
#include "core/Lyrics/SeededRandom.h"
#include "platform/foundation/Geometry.h"

namespace tolvin {

struct ConstellationWord {
    std::string text;
    platform::Size size;  // measured at the layout's type size
    bool operator==(const ConstellationWord&) const = default;
};

struct WordPlacement {
    enum class Side { below, above, right, left };
    static constexpr Side allSides[4] = {Side::below, Side::above, Side::right, Side::left};
    static platform::Point direction(Side side);

    platform::Point star;
    platform::Point label;           // centre of the label at normal size
    platform::Size size;             // label size at normal size
    platform::Point emphasisAnchor;  // where the label grows from, on the star's side
    Side side = Side::below;
    platform::Rect reserved;  // label and star at normal size, with a margin
    platform::Rect big;       // the same fully emphasised; contains reserved
    double grow = 1;          // label growth at full emphasis, at least 1
    int page = 0;

    platform::Point labelCentre(double scale) const { return emphasisAnchor + (label - emphasisAnchor) * scale; }
    platform::Rect labelRect(double scale) const;

    bool operator==(const WordPlacement&) const = default;
};

// Half-open range of word indices.
struct WordRange {
    int lowerBound = 0;
    int upperBound = 0;
    int count() const { return upperBound - lowerBound; }
    bool contains(int i) const { return i >= lowerBound && i < upperBound; }
    bool operator==(const WordRange&) const = default;
};

struct ConstellationPage {
    WordRange words;         // never empty
    int line = 0;            // index of the input line the words come from
    platform::Point origin;  // where the page's local origin lies
    platform::Rect bounds;   // local, centred on the origin
    bool operator==(const ConstellationPage&) const = default;
};

class StarLayout {
public:
    struct Edge {
        int from = 0;
        int to = 0;
        bool operator==(const Edge&) const = default;
    };

    struct Style {
        double emphasis = InitialValues::StarLayoutStyle::emphasis;
        double ringRadius = InitialValues::StarLayoutStyle::ringRadius;
        double labelGap = InitialValues::StarLayoutStyle::labelGap;
        double spacing = InitialValues::StarLayoutStyle::spacing;
        int maxWordsPerPage = InitialValues::StarLayoutStyle::maxWordsPerPage;  // at least 1
        double lean = InitialValues::StarLayoutStyle::lean;
        double clusterWidth = InitialValues::StarLayoutStyle::clusterWidth;
        double clusterHeight = InitialValues::StarLayoutStyle::clusterHeight;
        bool operator==(const Style&) const = default;
    };

    struct Cluster {
        std::vector<ConstellationWord> words;  // with their shrunk sizes
        std::vector<WordPlacement> placements;
        platform::Rect bounds;
    };

    std::vector<ConstellationWord> words;
    std::vector<WordPlacement> placements;  // page-local, `page` set
    std::vector<ConstellationPage> pages;
    std::vector<Edge> edges;                // each word of a page joined to the next
    platform::Rect safe;
    platform::Rect area;
    Style style;
    std::uint64_t seed = 0;

    StarLayout() = default;
    // An empty avoid rectangle avoids nothing.
    StarLayout(const std::vector<std::vector<ConstellationWord>>& lines, const platform::Rect& safe,
               const platform::Rect& avoid, std::uint64_t seed, const Style& style);
    StarLayout(const std::vector<std::vector<ConstellationWord>>& lines, const platform::Rect& safe,
               const platform::Rect& avoid, std::uint64_t seed);

    // FNV-1a 64 of the song's key.
    static std::uint64_t seedFor(std::string_view key);
    // The taller band of safe above or below avoid (below on a tie).
    static platform::Rect areaFor(const platform::Rect& safe, const platform::Rect& avoid, double gap);
    // Page index must be valid.
    platform::Point screenPoint(platform::Point point, int page) const {
        return point + pages[static_cast<std::size_t>(page)].origin;
    }

    // The steps, in the order the layout runs them; each consumes its draws from `rng`.
    static std::vector<WordRange> chunks(const std::vector<ConstellationWord>& words, const Style& style,
                                         const platform::Rect& area);
    static std::vector<Cluster> clusters(const std::vector<ConstellationWord>& words, platform::Size area,
                                         const Style& style, SeededRandom& rng);
    static Cluster place(const std::vector<ConstellationWord>& words, platform::Size area, const Style& style,
                         SeededRandom& rng);
    static WordPlacement::Side side(platform::Point awayFrom, platform::Point at, SeededRandom& rng);
    static bool fits(const WordPlacement& candidate, const std::vector<WordPlacement>& placed);
    // Either end inside the rectangle, or a proper crossing of one of its edges.
    static bool segment(platform::Point a, platform::Point b, const platform::Rect& hits);
    static bool lineIsClear(const WordPlacement& from, const WordPlacement& to, const std::vector<WordPlacement>& placed,
                            bool strict, const Style& style);

    bool operator==(const StarLayout&) const = default;
};

// The seeded background stars, in the unit square.
struct StarField {
    struct Star {
        platform::Point position;
        float depth = 0;
        float size = 0;
        float brightness = 0;
        float phase = 0;  // radians
        float rate = 0;   // radians per second of the twinkle clock
        bool operator==(const Star&) const = default;
    };
    std::vector<Star> stars;

    // Count must not be negative.
    StarField(std::uint64_t seed, int count);
    bool operator==(const StarField&) const = default;
};

// Segment geometry shared by the layout and its extra links.
namespace constellation_geometry {
// Each end of one segment strictly on opposite sides of the other's line, both ways.
bool properlyCross(platform::Point a, platform::Point b, platform::Point c, platform::Point d);
double distanceToSegment(platform::Point p, platform::Point a, platform::Point b);
}  // namespace constellation_geometry

}  // namespace tolvin
