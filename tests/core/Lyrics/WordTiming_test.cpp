/*
 * Checks how a lyric line is cut into words and how the line's time is shared among them.
 * Tokenizing yields the words, each word gets a weight from its vowels or letters, and its closing
 * punctuation adds a pause. The estimate then lays words and pauses end to end from the line's
 * start. The remaining tests hold the quick ASCII and whitespace routines to the same results as
 * the general Unicode ones.
 */
#include <gtest/gtest.h>

#include "core/Lyrics/LyricsText.h"
#include "core/Lyrics/WordTiming.h"
#include "platform/text/Unicode.h"

namespace wordtiming_test {

using namespace tolvin;

// A weight is roughly a syllable count: runs of vowels, less a silent final e, and never below 1
// in these cases. "make" has two runs and drops to 1, while "little" keeps its ending and stays at
// 2. A word with no known vowels counts a third per letter, so "psst" is 4/3 and "42" is lifted
// from 2/3 to 1. Accents are folded first, which is why "café" also loses its final e.
TEST(WordTiming, Weights) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"hello", 2},
        {"world", 1},
        {"make", 1},
        {"little", 2},
        {"free", 1},
        {"beautiful", 3},
        {"rhythm", 1},
        {"psst", 4.0 / 3},
        {"caf\xC3\xA9", 1},
        {"Cafe\xCC\x81", 1},           // decomposed accent
        {"42", 1},
        {"HELLO!", 2},
        {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 2},  // привет
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", 2},                  // Ёлка: Ё folds to е
        {"\xE4\xB8\xAD", 1},                                      // 中
        {"\xEF\xBD\x88\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F", 2},  // full-width ｈｅｌｌｏ
        {"...", 1},
        {"\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94", 5.0 / 3},  // 안녕하세요: no vowels here
        {"strengths", 1},
        {"bcdfghjklmnp", 4},
    };
    for (const auto& [word, weight] : cases) EXPECT_DOUBLE_EQ(WordTiming::weight(word), weight) << word;
}

// White space separates words, and each CJK character is a word of its own, while a Latin run
// between them stays whole. CJK punctuation joins the word before it, so an opening bracket stands
// alone only when nothing precedes it, as in the 「中文」 case.
TEST(WordTiming, Tokenize) {
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, V>> cases = {
        {"  Hello   world ", {"Hello", "world"}},
        {"", {}},
        {" \t\n", {}},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xAD\x8C\xE8\xAF\x8D", {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE6\xAD\x8C", "\xE8\xAF\x8D"}},
        {"\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C",  // 你好，世界
         {"\xE4\xBD\xA0", "\xE5\xA5\xBD\xEF\xBC\x8C", "\xE4\xB8\x96", "\xE7\x95\x8C"}},
        {"\xE6\x88\x91\xE7\x88\xB1\xE4\xBD\xA0 baby", {"\xE6\x88\x91", "\xE7\x88\xB1", "\xE4\xBD\xA0", "baby"}},
        {"\xE3\x80\x8C\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x8D",  // 「中文」
         {"\xE3\x80\x8C", "\xE4\xB8\xAD", "\xE6\x96\x87\xE3\x80\x8D"}},
        {"\xE6\x84\x9B" "love\xE3\x81\x82", {"\xE6\x84\x9B", "love", "\xE3\x81\x82"}},  // 愛love あ
        {"\xE3\x82\xAB\xE3\x82\x99", {"\xE3\x82\xAB\xE3\x82\x99"}},  // kana with combining voicing: one character
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(WordTiming::tokenize(text), words) << text;
}

// The pause is read from the end of the word, after stepping over closing quotes and brackets:
// "end." and the same word with a closing quote both give 1. A word made only of such marks must
// end the search with 0 instead of running past its start.
TEST(WordTiming, Pauses) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"word", 0},
        {"Hi,", 0.5},
        {"end.", 1},
        {"end.\"", 1},
        {"end.\xE2\x80\x9D", 1},  // closing curly quote skipped
        {"what?)", 1},
        {"wait\xE2\x80\x94", 0.5},
        {"\xE5\xA5\xBD\xEF\xBC\x8C", 0.5},  // 好，
        {"\xE5\xA5\xBD\xE3\x80\x82", 1},      // 好。
        {"\"\"", 0},
        {"x)", 0},
        {"tag#", 0},
        {"'", 0},
    };
    for (const auto& [word, pause] : cases) EXPECT_DOUBLE_EQ(WordTiming::pause(word), pause) << word;
}

TEST(WordTiming, IsCJK) {
    EXPECT_TRUE(WordTiming::isCJK("\xE4\xB8\xAD"));
    EXPECT_TRUE(WordTiming::isCJK("\xE3\x81\x82"));            // hiragana
    EXPECT_TRUE(WordTiming::isCJK("\xF0\xA0\x80\x80"));        // U+20000
    EXPECT_FALSE(WordTiming::isCJK("\xEC\x95\x88"));           // Hangul is not
    EXPECT_FALSE(WordTiming::isCJK("a"));
    // Punctuation must not count as CJK here, or it would become a word of its own instead of
    // joining the one before.
    EXPECT_FALSE(WordTiming::isCJK(U'\u3001'));                // ideographic comma
}

TEST(WordTiming, Estimates) {
    struct W {
        std::string text;
        double start, end;
    };
    struct Case {
        std::string text;
        double start, end;
        std::vector<W> words;
    };
    const std::vector<Case> cases = {
        {"Hello world", 10, 14, {{"Hello", 10, 11.1}, {"world", 11.1, 11.65}}},
        {"Hi, there", 0, 10, {{"Hi,", 0, 0.55}, {"there", 0.825, 1.375}}},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xAD\x8C\xE8\xAF\x8D", 0, 2,
         {{"\xE4\xB8\xAD", 0, 0.5}, {"\xE6\x96\x87", 0.5, 1}, {"\xE6\xAD\x8C", 1, 1.5}, {"\xE8\xAF\x8D", 1.5, 2}}},
        {"   ", 0, 10, {}},
        {"a b", 5, 3, {{"a", 5, 5}, {"b", 5, 5}}},
        {"One. Two", 0, 1.5, {{"One.", 0, 0.5}, {"Two", 1, 1.5}}},
    };
    for (const Case& c : cases) {
        const auto got = WordTiming::estimate(c.text, c.start, c.end);
        // The sizes must match before the loop indexes both lists, so a mismatch has to stop the
        // test here.
        ASSERT_EQ(got.size(), c.words.size()) << c.text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.words[i].text) << c.text;
            EXPECT_NEAR(got[i].start, c.words[i].start, 1e-9) << c.text << " word " << i;
            EXPECT_NEAR(got[i].end, c.words[i].end, 1e-9) << c.text << " word " << i;
            EXPECT_LE(got[i].end, std::max(c.start, c.end) + 1e-9);
        }
    }
}

// The parser's own whitespace tests match the Unicode properties for every scalar.
TEST(WordTiming, ParserWhitespaceMatchesUnicode) {
    namespace uc = platform::unicode;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are code points but not Unicode scalars, so they are left out.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // An assertion stops at the first mismatch; an expectation could report over a million of
        // them.
        ASSERT_EQ(lyricstext::isWhiteSpace(c), uc::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(lyricstext::isSpaceOrTab(c), uc::isSpaceOrTab(c)) << std::hex << static_cast<unsigned>(c);
    }
    // The mix holds no-break, ideographic and line-separator spaces, plus a final zero-width
    // space, which Unicode does not class as white space.
    const std::string mixed = " \t a\u00A0\u00A0b\u3000c\u2028 d \xE2\x80\x8B";
    EXPECT_EQ(lyricstext::collapsed(mixed), uc::collapseWhiteSpace(mixed));
    EXPECT_EQ(lyricstext::trimSpacesAndTabs(mixed), uc::trimSpacesAndTabs(mixed));
    // The result is a word count that doubles as a yes or no: 0 means the text is not plain ASCII
    // with single inner spaces and needs the general path.
    EXPECT_EQ(lyricstext::collapsedASCIIWords("a b c"), 3u);
    EXPECT_EQ(lyricstext::collapsedASCIIWords("a  b"), 0u);
    EXPECT_EQ(lyricstext::collapsedASCIIWords(" a"), 0u);
    EXPECT_EQ(lyricstext::collapsedASCIIWords("caf\xC3\xA9"), 0u);
    // Long enough for the eight-byte steps, with the cases at and across their edges.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"Hold my heart and drive into the summer night", 9}, {"abcdefg hijklmn opqrstu", 3},
        {"abcdefgh ijklmnop", 2}, {"abcdefg  hijklmn", 0}, {"abcdefgh  ijklmn", 0}, {"abcdef\tg hijklmnop", 0},
        {"abcdefghijklmnopqrstuvwxyz", 1}, {"a b c d e f g h i j k l", 12}, {"abc\x01" "defgh ijk", 2},
        {"abcdefghij\nklmnop", 0}, {"abcdefgh\xC3\xA9ijklmnop", 0}, {"abcdefghijklmno ", 0},
    };
    // In "abcdefg  hijklmn" the two spaces are bytes 7 and 8, so they fall on either side of an
    // eight-byte edge. A control character such as \x01 is not white space and stays inside its
    // word.
    for (const auto& [text, words] : cases) {
        EXPECT_EQ(lyricstext::collapsedASCIIWords(text), words) << text;
        if (words) {
            // A nonzero count promises that collapsing would change nothing, so the text can be
            // used as it is.
            EXPECT_EQ(lyricstext::collapsed(text), text) << text;
        }
    }
}

// Text whose characters join (combining marks, voicing marks, emoji sequences) is split by the
// grapheme rules; the quick path is only for characters that always stand alone.
TEST(WordTiming, JoinedCharactersStayWhole) {
    EXPECT_EQ(WordTiming::tokenize("\u304B\u3099\u304D"), (std::vector<std::string>{"\u304B\u3099", "\u304D"}));
    EXPECT_EQ(WordTiming::tokenize("\u4E2De\u0301\u6587"), (std::vector<std::string>{"\u4E2D", "e\u0301", "\u6587"}));
    EXPECT_EQ(WordTiming::tokenize("\u6211\U0001F468\u200D\U0001F469\u4F60"),
              (std::vector<std::string>{"\u6211", "\U0001F468\u200D\U0001F469", "\u4F60"}));
    EXPECT_EQ(WordTiming::tokenize("\u4F60\uFF01\u300D\u597D"), (std::vector<std::string>{"\u4F60\uFF01\u300D", "\u597D"}));
    EXPECT_EQ(WordTiming::pause("\u4F60\u3002\u300D"), WordTiming::longPause);
    EXPECT_EQ(WordTiming::pause("e\u0301."), WordTiming::longPause);
    // The spaced-ASCII path gives what the general one does.
    const std::string line = "Hold my heart, and drive (into) the summer-night.";
    std::vector<LyricWord> spaced;
    WordTiming::estimateSpacedASCII(line, lyricstext::collapsedASCIIWords(line), 3, 9, spaced);
    // The added space makes the line fail the collapsed check, whose count would be 0, without
    // changing its words. The comparison is exact, with no tolerance for the times.
    EXPECT_EQ(spaced, WordTiming::estimate(line + " ", 3, 9));
}

}  // namespace wordtiming_test
