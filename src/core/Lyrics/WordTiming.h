#pragma once
// Estimated word times for lines that carry a time for the whole line only.
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/Lyrics.h"

namespace tolvin {

struct WordTiming {
    static constexpr double maxSecondsPerUnit = 0.55;
    static constexpr double shortPause = 0.5;
    static constexpr double longPause = 1.0;

    // Words laid out from `start` at no more than maxSecondsPerUnit per unit;
    // never past `end`. Empty when the text has no words.
    static std::vector<LyricWord> estimate(std::string_view text, double start, double end);
    // The same words appended to `out`, which grows once; words of up to a
    // string's inline size allocate nothing of their own.
    static void estimateInto(std::string_view text, double start, double end, std::vector<LyricWord>& out);
    // The same for ASCII text whose `words` words are separated by single
    // spaces (what collapsing leaves of an ASCII line).
    static void estimateSpacedASCII(std::string_view text, std::size_t words, double start, double end,
                                    std::vector<LyricWord>& out);
    // Words split at whitespace; each ideograph or kana is its own word and
    // keeps the punctuation that follows it.
    static std::vector<std::string> tokenize(std::string_view text);
    // A rough syllable count, at least 1.
    static double weight(std::string_view word);
    // 0, shortPause or longPause, after skipping closing quotes and brackets.
    static double pause(std::string_view word);
    // Whether any scalar of the character (a grapheme) is a CJK ideograph or kana.
    static bool isCJK(std::string_view character);
    static bool isCJK(char32_t scalar);
};

}  // namespace tolvin
