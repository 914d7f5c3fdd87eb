#pragma once
// The kinetic look: the song cut into short phrases, each set large in one of six type
// variants and sprung in from a side, with the phrases around it small and faint above and
// below (`KineticStack`). Pure functions of their arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/ScriptWord.h"

namespace tolvin {

struct KineticType {
    enum class Variant { heavy = 0, condensed = 1, expanded = 2, serifItalic = 3, rounded = 4, compressed = 5 };
    static constexpr Variant allVariants[6] = {Variant::heavy,       Variant::condensed, Variant::expanded,
                                               Variant::serifItalic, Variant::rounded,   Variant::compressed};
    // None outside 0...5.
    static std::optional<Variant> variant(int rawValue);

    static constexpr char32_t keyPrefix = U'\uF8BE';
    static constexpr int maxPhraseWords = 3;
    static constexpr int maxPhraseLength = 13;  // characters, spaces included
    static constexpr double maxJoinGap = 0.5;   // seconds between word starts

    // The short words that lean on the word after them, lower case.
    static bool isLeaner(std::string_view lowerCased);

    // Every word in exactly one phrase, in order; phrases never cross a line.
    static std::vector<WordRange> phrases(const std::vector<ScriptWord>& words);
    // The empty range w..<w for an index outside the words.
    static WordRange phrase(int containing, const std::vector<ScriptWord>& words);
    // The words joined with single spaces (only the part of the range inside the words).
    static std::string text(WordRange phrase, const std::vector<ScriptWord>& words);
    // A phrase that does not start at a word gives `heavy`.
    static Variant variant(WordRange phrase, const std::vector<ScriptWord>& words);
    // Entry direction code 0...3 from the phrase's first word index.
    static int direction(WordRange phrase);
    struct Heading {
        double dx = 0;
        double dy = 0;
        bool operator==(const Heading&) const = default;
    };
    static Heading heading(int direction);

    // Step response of an underdamped spring (0 <= damping < 1) and its velocity; 0 for t <= 0.
    static double spring(double t, double omega, double damping);
    static double springSpeed(double t, double omega, double damping);

    // U+F8BE, the variant digit, the phrase text.
    static std::string atlasKey(std::string_view text, Variant variant);
    struct KeyParts {
        Variant variant = Variant::heavy;
        std::string text;
        bool operator==(const KeyParts&) const = default;
    };
    static std::optional<KeyParts> split(std::string_view key);

    // The phrase that begins at word `start`; empty for an index outside the words.
    static WordRange phraseStarting(int start, const std::vector<ScriptWord>& words);
    // Seeded FNV-style hash of the text, below 2^31.
    static long long hash(std::string_view text, long long seed);
};

struct KineticStack {
    static constexpr double neighbourScale = 0.28;
    static constexpr double neighbourOpacity = 0.35;
    static constexpr double gap = 0.02;
    static constexpr double clockReserve = 0.14;
    static constexpr double fade = 0.3;

    struct Layout {
        double top = 0;
        double bottom = 0;
        double centre = 0;
        double phraseHeight = 0;
        double neighbourHeight = 0;
        double spacing = 0;
        double slot() const { return phraseHeight / 2 + spacing + neighbourHeight / 2; }
        double height() const { return phraseHeight + 2 * (spacing + neighbourHeight); }
        bool operator==(const Layout&) const = default;
    };

    struct Neighbour {
        int offset = 0;  // -2, -1, 0 or +1 from the incoming phrase
        double centre = 0;
        double opacity = 0;
        bool operator==(const Neighbour&) const = default;
    };

    // A closed range, lower <= upper.
    struct Band {
        double lower = 0;
        double upper = 0;
        bool operator==(const Band&) const = default;
    };

    static Band band(double height, bool clockAtTop);
    static Layout layout(double height, double phraseHeight, bool clockAtTop);
    // `drawn` is the current phrase's extent as drawn (top...bottom).
    static std::vector<Neighbour> neighbours(double age, bool motion, const Layout& layout, Band drawn, int before,
                                             int after);
    // The same into `into` (replaced), for a caller that keeps its storage.
    static void neighbours(double age, bool motion, const Layout& layout, Band drawn, int before, int after,
                           std::vector<Neighbour>& into);
    static int entry(int direction);
};

}  // namespace tolvin
