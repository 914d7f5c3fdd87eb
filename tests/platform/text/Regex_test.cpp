/*
 * Pins the regex wrapper: searching, whole-text matching, groups, replacement, options, error
 * reporting and use from several threads. Text is UTF-8 throughout, and ranges count its bytes. A
 * match holds ranges only, so reading a group takes the searched text again.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/text/Regex.h"

namespace regex_test {

using platform::unicode::Regex;
using platform::unicode::RegexError;
using platform::unicode::RegexOptions;

TEST(Regex, MatchesSearchesAndReportsByteRanges) {
    const Regex re(R"(\(feat\.?\s+([^)]+)\))", {.caseInsensitive = true});
    const std::string text = "Caf\xC3\xA9 (FEAT. Someone)";
    EXPECT_TRUE(re.search(text));
    // A match has to cover the whole text, and "Café " lies outside the pattern.
    EXPECT_FALSE(re.matches(text));
    const auto m = re.firstMatch(text);
    ASSERT_TRUE(m);
    // "Caf" takes 3 bytes, é 2 and the space 1, so the bracket is at 6; in UTF-16 it would be at
    // 5.
    EXPECT_EQ(m->range().location, 6u);  // bytes, not UTF-16 units
    EXPECT_EQ(m->group(text, 0), "(FEAT. Someone)");
    EXPECT_EQ(m->group(text, 1), "Someone");
    // A group number the pattern does not have reads as empty.
    EXPECT_EQ(m->group(text, 7), "");
    EXPECT_FALSE(re.firstMatch("plain title"));
}

TEST(Regex, OptionalGroupsAllMatchesAndReplacement) {
    const Regex re(R"((\d+)(x)?)");
    const auto all = re.allMatches("1x 22 333x");
    ASSERT_EQ(all.size(), 3u);
    // Index 0 is the whole match, so the optional (x) is index 2. For "22" it took no part, which
    // is kept apart from matching empty text.
    EXPECT_TRUE(all[0].groups[2].has_value());
    EXPECT_FALSE(all[1].groups[2].has_value());
    EXPECT_EQ(re.replacingAll("1x 22", "<$1>"), "<1> <22>");
    EXPECT_EQ(Regex(R"(\s+)").replacingAll("a \xE3\x80\x80 b", " "), "a b");  // ideographic space is \s
    EXPECT_TRUE(Regex("^\\p{L}+$").matches("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"));
    EXPECT_TRUE(Regex("^a.b$", {.dotMatchesLineBreaks = true}).matches("a\nb"));
    EXPECT_FALSE(Regex("^a.b$").matches("a\nb"));
    EXPECT_TRUE(Regex("^b$", {.multiline = true}).search("a\nb"));
}

TEST(Regex, BadPatternsAreReportedNotFatal) {
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    // The same kind of mistake comes back from compile as an empty result, where the constructor
    // throws.
    EXPECT_FALSE(Regex::compile("[z-a]"));
    EXPECT_TRUE(Regex::compile("ok"));
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
    static const Regex re(R"(\b(\w+)\b)");
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(4);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Every thread adds to its own slot, so only the pattern is shared. 200 rounds of 3 words
        // make 600.
        threads.emplace_back([&, i] {
            for (int k = 0; k < 200; ++k) counts[i] += re.allMatches("one two three").size();
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t c : counts) EXPECT_EQ(c, 600u);
}

}  // namespace regex_test
