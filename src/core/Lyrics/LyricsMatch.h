#pragma once
// Which search hit, if any, is the song that plays: every hit is scored by
// title, artist and duration against the query; hits that disagree too much
// are rejected, and the best of the rest is chosen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/LyricsQuery.h"

namespace tolvin {

struct LyricsCandidate {
    std::string id;
    std::string title;
    std::string artist;
    std::string album;
    std::optional<double> duration;  // seconds
    bool hasSynced = false;
    bool hasPlain = false;
    bool isInstrumental = false;

    bool operator==(const LyricsCandidate&) const = default;
};

struct LyricsMatch {
    static constexpr double durationTolerance = 2;
    static constexpr double minimumScore = 0.6;

    static std::optional<LyricsCandidate> best(const std::vector<LyricsCandidate>& candidates, const LyricsQuery& q);
    // At most 1.08; none when the hit is rejected.
    static std::optional<double> score(const LyricsCandidate& c, const LyricsQuery& q);
    // 0...1 over the normalized forms of the two texts.
    static double similarity(std::string_view a, std::string_view b);
    // Dice coefficient of the character bigrams (grapheme clusters).
    static double dice(const std::vector<std::string_view>& x, const std::vector<std::string_view>& y);
    static double dice(std::string_view x, std::string_view y);
    // Whether b occurs in a as whole words (both normalized).
    static bool containsWord(std::string_view a, std::string_view b);
};

}  // namespace tolvin
