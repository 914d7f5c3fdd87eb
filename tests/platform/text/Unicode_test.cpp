/*
 * Pins the UTF-8 helpers from the bottom up: repair and decoding, character properties, grapheme
 * clusters, then trimming, case and folding. Most inputs are spelled as byte escapes, so the
 * expected bytes do not depend on how an editor composes accents. Several tables add the input to
 * the failure message, since the row could not be told otherwise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/Unicode.h"

namespace unicode_test {

namespace uc = platform::unicode;

TEST(UnicodeUTF8, RepairReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string input;
        std::string repaired;
    };
    // One U+FFFD stands for the longest run that could still have begun a valid character. E2 82
    // is such a run and gives one; C0, ED A0 and F4 90 can never begin one, so each of their bytes
    // is replaced alone. Literals are split, as in "\xFF" "b", because a hex escape would
    // otherwise swallow the b as another digit. The row with a NUL passes its length, as the
    // string would end there without it.
    const std::vector<Case> cases = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                                  // truncated two-byte
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated three-byte: one U+FFFD
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte alone
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},                  // U+1F3B5
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uc::repairUTF8(c.input), c.repaired) << testing::PrintToString(c.input);
        // Repaired text must itself be valid, and input counts as valid exactly when repair leaves
        // it unchanged.
        EXPECT_TRUE(uc::isValidUTF8(uc::repairUTF8(c.input)));
        EXPECT_EQ(uc::isValidUTF8(c.input), c.input == c.repaired) << testing::PrintToString(c.input);
    }
}

TEST(UnicodeUTF8, DecodesForwardAndBackward) {
    const std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5";
    EXPECT_EQ(uc::toUTF32(s), (std::u32string{U'a', U'\u00E9', U'\u4E2D', U'\U0001F3B5'}));
    std::u32string back;
    // The call moves e back to the start of the character it read, which is why the loop has no
    // step of its own. Over these 10 bytes e goes 10, 6, 3, 1, 0.
    for (std::size_t e = s.size(); e > 0;) back.insert(back.begin(), uc::decodeUTF8Backward(s, e));
    EXPECT_EQ(back, uc::toUTF32(s));
    EXPECT_EQ(uc::fromUTF32(uc::toUTF32(s)), s);
    // A stray continuation byte reads as one U+FFFD from either side.
    const std::string bad = "a\x80";
    std::size_t e = bad.size();
    EXPECT_EQ(uc::decodeUTF8Backward(bad, e), uc::replacementCharacter);
    // Only the stray byte was consumed, so the "a" before it is still there to be read.
    EXPECT_EQ(e, 1u);
    EXPECT_EQ(uc::fromUTF32(U"\xD800"), "\xEF\xBF\xBD");
}

TEST(UnicodeProperties, WhiteSpaceLineBreaksAndCategories) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\u0085', U'\u00A0', U'\u2003', U'\u2028', U'\u3000'}) {
        EXPECT_TRUE(uc::isWhiteSpace(c)) << static_cast<uint32_t>(c);
    }
    // Zero width space and the byte order mark look blank, but Unicode does not class them as
    // white space.
    for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u001F'}) EXPECT_FALSE(uc::isWhiteSpace(c));
    for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) EXPECT_TRUE(uc::isLineBreak(c));
    for (char32_t c : {U' ', U'\t', U'\u00A0'}) EXPECT_FALSE(uc::isLineBreak(c));
    EXPECT_TRUE(uc::isSpaceOrTab(U'\t'));
    // Wider than ASCII: the ideographic space counts as a space here, while line breaks do not.
    EXPECT_TRUE(uc::isSpaceOrTab(U'\u3000'));
    EXPECT_FALSE(uc::isSpaceOrTab(U'\n'));

    EXPECT_EQ(uc::generalCategory(U'A'), uc::GeneralCategory::uppercaseLetter);
    EXPECT_EQ(uc::generalCategory(U'\u4E2D'), uc::GeneralCategory::otherLetter);
    EXPECT_EQ(uc::generalCategory(U'\u0301'), uc::GeneralCategory::nonspacingMark);
    EXPECT_EQ(uc::generalCategory(U'\u3001'), uc::GeneralCategory::otherPunctuation);
    EXPECT_EQ(uc::generalCategory(U'\u300C'), uc::GeneralCategory::openPunctuation);
    EXPECT_TRUE(uc::isLetter(U'\u0436'));
    EXPECT_TRUE(uc::isNumber(U'\u0663'));  // Arabic-Indic three
    EXPECT_TRUE(uc::isNumber(U'\u2167'));  // Roman numeral eight (Nl)
    EXPECT_TRUE(uc::isPunctuation(U'\uFF0C'));
    // Unicode files the plus sign under math symbols, not punctuation.
    EXPECT_FALSE(uc::isPunctuation(U'+'));
    EXPECT_TRUE(uc::isMark(U'\u0301'));
    // The underscore is connector punctuation, although \w in a regex accepts it.
    EXPECT_FALSE(uc::isAlphanumeric(U'_'));
}

TEST(UnicodeGraphemes, ClustersAndCounts) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    // A cluster is what a reader sees as one character, so several code points may share one: the
    // flag is two regional indicators, 8 bytes, and counts as 1. CR and LF stay together as well.
    const std::vector<Case> cases = {
        {"", {}},
        {"abc", {"a", "b", "c"}},
        {"a\r\nb", {"a", "\r\n", "b"}},
        {"e\xCC\x81x", {"e\xCC\x81", "x"}},                                                   // e + combining acute
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "!"}},     // thumbs up + skin tone
        {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"}},           // flag
        {"\xE4\xB8\xAD\xE6\x96\x87", {"\xE4\xB8\xAD", "\xE6\x96\x87"}},
        {"\xE1\x84\x80\xE1\x85\xA1", {"\xE1\x84\x80\xE1\x85\xA1"}},                           // conjoining jamo
    };
    for (const Case& c : cases) {
        const auto got = uc::graphemes(c.text);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.clusters) << c.text;
        EXPECT_EQ(uc::graphemeCount(c.text), c.clusters.size()) << c.text;
    }
}

TEST(UnicodeWhiteSpace, TrimSplitAndCollapse) {
    // The no-break space at the end goes too, while the space between x and y is inside the text
    // and stays.
    EXPECT_EQ(uc::trimSpacesAndTabs(" \t\u3000 x y \u00A0\t"), "x y");
    EXPECT_EQ(uc::trimSpacesAndTabs("\nx\n"), "\nx\n");  // line breaks are not spaces
    EXPECT_EQ(uc::trimWhiteSpace("\n x \u2028"), "x");
    EXPECT_EQ(uc::trimSpacesAndTabs("   "), "");
    // A run of separators splits once, and white space at either end makes no empty pieces.
    const auto pieces = uc::splitWhiteSpace("  a\u2003b\n\nc  ");
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), (std::vector<std::string>{"a", "b", "c"}));
    // Each run becomes one ASCII space, even when it was a single ideographic space, and the ends
    // are trimmed.
    EXPECT_EQ(uc::collapseWhiteSpace("  Hello \t  world\u3000!  "), "Hello world !");
    EXPECT_EQ(uc::collapseWhiteSpace(" \t "), "");
}

TEST(UnicodeCase, LowercaseWithoutLocaleRules) {
    EXPECT_EQ(uc::lowercased("HeLLo"), "hello");
    EXPECT_EQ(uc::lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");          // ÉTÉ
    EXPECT_EQ(uc::lowercased("I"), "i");                                          // no Turkish dotless i
    EXPECT_EQ(uc::lowercased("\xD0\x9F\xD0\xA0\xD0\x98"), "\xD0\xBF\xD1\x80\xD0\xB8");  // ПРИ
    // Uppercasing can lengthen text: ß turns into SS, so six characters become seven.
    EXPECT_EQ(uc::uppercased("stra\xC3\x9F" "e"), "STRASSE");
}

TEST(UnicodeFold, CaseDiacriticAndWidth) {
    struct Case {
        std::string text;
        uc::FoldOptions options;
        std::string folded;
    };
    const uc::FoldOptions all{true, true, true};
    // Dropping every combining mark after decomposition would be wrong for some scripts: が would
    // become か, and क् would lose its virama. Those marks stay even with all options on, and
    // Hangul is not left split into jamo. Latin and Cyrillic letters do lose theirs. Width folding
    // also joins pairs: half-width ｶ and its voicing mark, two code points, become the single ガ.
    const std::vector<Case> cases = {
        {"Caf\xC3\xA9", {.diacriticInsensitive = true}, "Cafe"},
        {"Cafe\xCC\x81", {.diacriticInsensitive = true}, "Cafe"},                  // decomposed input
        {"Caf\xC3\xA9", {.caseInsensitive = true}, "caf\xC3\xA9"},
        {"Stra\xC3\x9F" "e", {.caseInsensitive = true}, "strasse"},
        {"\xD1\x91\xD0\xB6", {.diacriticInsensitive = true}, "\xD0\xB5\xD0\xB6"},  // ёж -> еж
        {"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\x91", {.widthInsensitive = true}, "AB1"}, // full-width ＡＢ１
        {"\xEF\xBD\xB6\xEF\xBE\x9E", {.widthInsensitive = true}, "\xE3\x82\xAC"},   // half-width ｶﾞ -> ガ
        {"\xE3\x81\x8C", all, "\xE3\x81\x8C"},                                      // が keeps its voicing
        {"\xE0\xA4\x95\xE0\xA5\x8D", all, "\xE0\xA4\x95\xE0\xA5\x8D"},              // क् keeps its virama
        {"\xEC\x95\x88\xEB\x85\x95", all, "\xEC\x95\x88\xEB\x85\x95"},              // 안녕 stays composed
        {"\xC3\x85NGSTR\xC3\x96M", all, "angstrom"},
        {"\xEF\xBC\xA3\xEF\xBD\x81\xEF\xBD\x86\xC3\xA9", all, "cafe"},
    };
    for (const Case& c : cases) EXPECT_EQ(uc::fold(c.text, c.options), c.folded) << c.text;
}

}  // namespace unicode_test
