/*
 * Table-driven and scenario tests for LRC lyrics parsing. Most tests give a text to LRC::parse and
 * compare the kind, lines, offset and metadata that come back. Separate tables call the steps
 * beneath it directly: splitting leading tags, reading a timestamp, cutting a tagged body into
 * words, and classifying a text without parsing it. The later tests push odd or huge input,
 * several threads, and copies and moves of a song through the same entry points. Times in the
 * results are in seconds, while the offset tag in the text is in milliseconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsCoding.h"
#include "core/Lyrics/WordTiming.h"

namespace lrc_test {

using namespace tolvin;

namespace {

// An expected line. It carries no words, so the big table checks only text and times, and word
// timing is left to the later tests.
struct L {
    std::string text;
    double start;
    double end;
};

// Rows are filled by position, so the order of the fields matters. The last two have defaults,
// which lets a row without an offset or tags stop after its lines.
struct ParseCase {
    const char* name;
    std::string lrc;
    std::optional<double> duration;
    LyricsKind kind;
    std::vector<L> lines;
    // In seconds, with the sign of the tag: "[offset:+500]" is expected as 0.5. A positive value
    // is subtracted from the stamps.
    double fileOffset = 0;
    std::map<std::string, std::string> metadata = {};
};

// The size check is an ASSERT so that the loop can't index past the shorter list. It leaves only
// this helper: the caller still goes on to compare the metadata and run the next row.
void expectLines(const Lyrics& got, const ParseCase& c) {
    EXPECT_EQ(got.kind, c.kind) << c.name;
    ASSERT_EQ(got.lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(got.lines[i].text, c.lines[i].text) << c.name << " line " << i;
        EXPECT_DOUBLE_EQ(got.lines[i].start, c.lines[i].start) << c.name << " line " << i;
        EXPECT_DOUBLE_EQ(got.lines[i].end, c.lines[i].end) << c.name << " line " << i;
    }
    EXPECT_DOUBLE_EQ(got.fileOffset, c.fileOffset) << c.name;
}

}  // namespace

TEST(LRCParse, TextToLines) {
    // A line ends where the next stamp begins, and the last one at the duration, or five seconds
    // after its start when the duration is missing or too early: 12.34 gives 17.34 for a duration
    // of 10. Stamps are shifted before ends are set, and a start can't go below 0: with +500, 0.20
    // becomes 0 and 2.00 becomes 1.5, so A runs from 0 to 1.5 and B from 1.5 to 6.5. A blank
    // stamped line still counts: it ends the line before it, and hides a later line with the same
    // stamp, before it is dropped itself.
    const std::vector<ParseCase> cases = {
        {"line to duration", "[00:12.34]Hello", 200, LyricsKind::synced, {{"Hello", 12.34, 200}}},
        {"no duration: five seconds", "[00:12.34]Hello", std::nullopt, LyricsKind::synced, {{"Hello", 12.34, 17.34}}},
        {"duration before start", "[00:12.34]Hello", 10, LyricsKind::synced, {{"Hello", 12.34, 17.34}}},
        {"two stamps, one body", "[00:10.00][00:20.00]Chorus", std::nullopt, LyricsKind::synced,
         {{"Chorus", 10, 20}, {"Chorus", 20, 25}}},
        {"sorted by time", "[00:20.00]B\n[00:10.00]A", std::nullopt, LyricsKind::synced, {{"A", 10, 20}, {"B", 20, 25}}},
        {"same time: first in file wins", "[00:10.00]A\n[00:10.00]B", std::nullopt, LyricsKind::synced, {{"A", 10, 15}}},
        {"same time: blank first line wins", "[00:10.00]\n[00:10.00]B\n[00:20.00]C", std::nullopt, LyricsKind::synced,
         {{"C", 20, 25}}},
        {"blank stamped line ends the line before", "[00:10.00]A\n[00:14.00]\n[00:20.00]B", std::nullopt,
         LyricsKind::synced, {{"A", 10, 14}, {"B", 20, 25}}},
        {"positive offset moves earlier", "[offset:+500]\n[00:00.20]A\n[00:02.00]B", std::nullopt, LyricsKind::synced,
         {{"A", 0, 1.5}, {"B", 1.5, 6.5}}, 0.5, {{"offset", "+500"}}},
        {"negative offset moves later", "[offset:-500]\n[00:00.20]A\n[00:02.00]B", std::nullopt, LyricsKind::synced,
         {{"A", 0.7, 2.5}, {"B", 2.5, 7.5}}, -0.5, {{"offset", "-500"}}},
        {"hundredths after a colon", "[00:05:30]x", std::nullopt, LyricsKind::synced, {{"x", 5.3, 10.3}}},
        {"hours form", "[1:00:05]x", std::nullopt, LyricsKind::synced, {{"x", 3605, 3610}}},
        {"bad stamp dropped in a synced file", "[00:60.00]x\n[00:01.00]y", std::nullopt, LyricsKind::synced,
         {{"y", 1, 6}}},
        {"bad stamp is a plain line", "[00:60.00]x", std::nullopt, LyricsKind::plain, {{"[00:60.00]x", 0, 0}}},
        {"only tags", "[ti:Song]\n[ar:Someone]", std::nullopt, LyricsKind::plain, {}, 0,
         {{"ti", "Song"}, {"ar", "Someone"}}},
        {"stamped notes", "[00:01.00]\xE2\x99\xAA\n[00:03.00]  \xE2\x99\xAA  ", std::nullopt, LyricsKind::instrumental, {}},
        {"unstamped instrumental words", "Instrumental\n[Instrumental]", std::nullopt, LyricsKind::instrumental, {}},
        {"all stamped lines blank", "[00:01.00]\n[00:02.00]   ", std::nullopt, LyricsKind::instrumental, {}},
        {"instrumental keeps offset", "[offset:250]\n[00:01.00]\xE7\xBA\xAF\xE9\x9F\xB3\xE4\xB9\x90\xEF\xBC\x8C\xE8\xAF\xB7\xE6\xAC\xA3\xE8\xB5\x8F",
         std::nullopt, LyricsKind::instrumental, {}, 0.25, {{"offset", "250"}}},
        {"marker among words stays", "[00:01.00]\xE2\x99\xAA\n[00:02.00]Words", std::nullopt, LyricsKind::synced,
         {{"\xE2\x99\xAA", 1, 2}, {"Words", 2, 7}}},
        {"plain lines collapsed", "first   line\n\n \t second\u3000line  ", std::nullopt, LyricsKind::plain,
         {{"first line", 0, 0}, {"second line", 0, 0}}},
        {"plain markers stay among words", "Hello\n\xE2\x99\xAB", std::nullopt, LyricsKind::plain,
         {{"Hello", 0, 0}, {"\xE2\x99\xAB", 0, 0}}},
        {"unstamped lines in a synced file dropped", "intro\n[00:01.00]A\noutro", std::nullopt, LyricsKind::synced,
         {{"A", 1, 6}}},
        {"non-tag group stays in text", "[00:10.00][Chorus]Hi", std::nullopt, LyricsKind::synced,
         {{"[Chorus]Hi", 10, 15}}},
        {"text after tags dropped", "[ti:Song] extra words", std::nullopt, LyricsKind::plain, {}, 0, {{"ti", "Song"}}},
        {"later tag replaces, keys lowercased", "[ar: Someone ]\n[AR:Other]\n[00:01.00]x", std::nullopt,
         LyricsKind::synced, {{"x", 1, 6}}, 0, {{"ar", "Other"}}},
        {"whitespace inside synced text collapsed", "[00:01.00]  a \t b  ", std::nullopt, LyricsKind::synced,
         {{"a b", 1, 6}}},
        {"empty text", "", std::nullopt, LyricsKind::plain, {}},
        {"unicode line breaks", "[00:01.00]a\xE2\x80\xA8[00:02.00]b\xC2\x85[00:03.00]c\r[00:04.00]d", std::nullopt,
         LyricsKind::synced, {{"a", 1, 2}, {"b", 2, 3}, {"c", 3, 4}, {"d", 4, 9}}},
        {"invalid UTF-8 repaired", "[00:01.00]A\xFF" "B", std::nullopt, LyricsKind::synced, {{"A\xEF\xBF\xBD" "B", 1, 6}}},
    };
    for (const ParseCase& c : cases) {
        const Lyrics got = LRC::parse(c.lrc, c.duration);
        expectLines(got, c);
        EXPECT_EQ(got.metadata, c.metadata) << c.name;
    }
}

// Compares whole results, so the text mixes a tag, an empty line, word tags, an unstamped line and
// a final line break. A carriage return left on any of them would show up as a difference.
TEST(LRCParse, CRLFParsesLikeLF) {
    const std::string lf = "[ti:T]\n[00:01.00]one\n\n[00:03.00]<00:03.00>two <00:03.50>words\nplain\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(LRC::parse(crlf, 10), LRC::parse(lf, 10));
}

TEST(LRCParse, WordTagsGiveTimedWords) {
    const Lyrics l = LRC::parse("[00:01.00]<00:01.00>Hel<00:01.40>lo <00:02.00>world\n[00:04.00]next");
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[0].text, "Hello world");
    EXPECT_TRUE(l.lines[0].wordsAreTimed);
    // "Hel" and "lo" have no space between them, so they form one word that keeps the first tag's
    // time; 1.40 leaves no trace in the result. "Hello" ends at the next word's tag, 2.0, and
    // "world" has no tag after it and takes the line's end, 4.0, which is the next line's start.
    EXPECT_EQ(l.lines[0].words, (std::vector<LyricWord>{{"Hello", 1.0, 2.0}, {"world", 2.0, 4.0}}));
    EXPECT_FALSE(l.lines[1].wordsAreTimed);
    // One tagged line is enough, since the second line here has none.
    EXPECT_TRUE(l.hasWordTags());
}

TEST(LRCParse, TextBeforeFirstWordTagStartsAtTheLineStart) {
    // Starting such words at 0 would light them up from the song's beginning.
    const Lyrics l = LRC::parse("[00:30.00]Hello <00:31.00>world");
    ASSERT_EQ(l.lines.size(), 1u);
    // "world" ends at 35 because the only line gets the default five seconds after its start at
    // 30.
    EXPECT_EQ(l.lines[0].words, (std::vector<LyricWord>{{"Hello", 30, 31}, {"world", 31, 35}}));
    // The same with an offset: the line's shifted start.
    const Lyrics shifted = LRC::parse("[offset:1000]\n[00:30.00]Hello <00:31.00>world");
    // The offset of 1000 ms takes one second off the stamp and the word tag alike, so 30 and 31
    // become 29 and 30, and the line's end becomes 34.
    EXPECT_EQ(shifted.lines[0].words, (std::vector<LyricWord>{{"Hello", 29, 30}, {"world", 30, 34}}));
}

TEST(LRCParse, NonTagAngleBracketsAreText) {
    const Lyrics l = LRC::parse("[00:01.00]I <3 you");
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].text, "I <3 you");
    EXPECT_FALSE(l.lines[0].wordsAreTimed);
    // Without a valid tag the words are estimated from the text, split at the spaces, and "<3"
    // counts as a word like the others.
    ASSERT_EQ(l.lines[0].words.size(), 3u);
    EXPECT_EQ(l.lines[0].words[1].text, "<3");
}

// Calls the body step on its own, with the offset and line start that parse would otherwise
// supply. Ends that depend on the whole line are still open at this stage.
TEST(LRCParseEnhancedBody, Segments) {
    using W = LRC::TaggedWord;
    struct Case {
        const char* name;
        std::string body;
        // In seconds and subtracted from each tag: with 0.5, <00:00.20> is held at 0 and
        // <00:02.00> becomes 1.5.
        double offset;
        // The start for text that stands before the first tag: "Hi" ahead of <00:05.00> with a
        // line start of 4 runs from 4 to 5.
        double lineStart;
        std::string text;
        // No value means that the body held no valid tag, so its words are to be estimated later.
        // An empty list is a different answer: there were tags, but no text between them.
        std::optional<std::vector<W>> words;
    };
    // Several words under one tag share the span up to the next tag by estimate. "x <y" between 1
    // and 2 splits at 1.5, but "Hello world" between 1 and 5 isn't stretched to fill the span: it
    // ends at 2.65 and leaves a gap before "end" at 5. After the last tag there is no span to
    // divide, so "a b" gives two words that both start at 1 and have no end.
    const std::vector<Case> cases = {
        {"no angle bracket", "  plain  text ", 0, 0, "plain text", std::nullopt},
        {"no valid tag", "a <b> c", 0, 0, "a <b> c", std::nullopt},
        {"unclosed", "a <00:01.00 b", 0, 0, "a <00:01.00 b", std::nullopt},
        {"syllables join", "<00:01.00>Hel<00:01.40>lo <00:02.00>world", 0, 1, "Hello world",
         std::vector<W>{{"Hello", 1, 2}, {"world", 2, std::nullopt}}},
        {"leading text starts at line start", "Hi <00:05.00>there", 0, 4, "Hi there",
         std::vector<W>{{"Hi", 4, 5}, {"there", 5, std::nullopt}}},
        {"offset shifts tags, never below 0", "<00:00.20>a <00:02.00>b", 0.5, 0, "a b",
         std::vector<W>{{"a", 0, 1.5}, {"b", 1.5, std::nullopt}}},
        {"several words under one tag are estimated", "<00:01.00>Hello world <00:05.00>end", 0, 1,
         "Hello world end", std::vector<W>{{"Hello", 1, 2.1}, {"world", 2.1, 2.65}, {"end", 5, std::nullopt}}},
        {"several words in the last segment", "<00:01.00>a b", 0, 1, "a b",
         std::vector<W>{{"a", 1, std::nullopt}, {"b", 1, std::nullopt}}},
        {"a stray < before a tag", "x <y <00:02.00>z", 0, 1, "x <y z",
         std::vector<W>{{"x", 1, 1.5}, {"<y", 1.5, 2}, {"z", 2, std::nullopt}}},
        {"space before a syllable separates", "<00:01.00>a<00:02.00> b", 0, 1, "a b",
         std::vector<W>{{"a", 1, 2}, {"b", 2, std::nullopt}}},
        {"only tags", "<00:01.00><00:02.00>", 0, 1, "", std::vector<W>{}},
    };
    for (const Case& c : cases) {
        const auto got = LRC::parseEnhancedBody(c.body, c.offset, c.lineStart);
        EXPECT_EQ(got.text, c.text) << c.name;
        // An ASSERT, because the code below dereferences both optionals. Rows that expect no words
        // stop at the continue.
        ASSERT_EQ(got.words.has_value(), c.words.has_value()) << c.name;
        if (!c.words) continue;
        ASSERT_EQ(got.words->size(), c.words->size()) << c.name;
        for (std::size_t i = 0; i < c.words->size(); ++i) {
            const W& g = (*got.words)[i];
            const W& e = (*c.words)[i];
            EXPECT_EQ(g.text, e.text) << c.name << " word " << i;
            // Compared with a tolerance, as estimated times come from divided spans and needn't
            // match a decimal literal bit for bit.
            EXPECT_NEAR(g.start, e.start, 1e-9) << c.name << " word " << i;
            ASSERT_EQ(g.end.has_value(), e.end.has_value()) << c.name << " word " << i;
            if (e.end) {
                EXPECT_NEAR(*g.end, *e.end, 1e-9) << c.name << " word " << i;
            }
        }
    }
}

// Two groups are minutes and seconds. Three groups can be read in two ways: "03:25:40" is 3
// minutes and 25.40 seconds, while "1:02:03" and "01:02:03.5" begin with hours, and "00:05:1" is 5
// minutes and 1 second. Seconds of 60 are refused, as are signs, exponents, an empty group and a
// fourth group.
TEST(LRCTimestamp, Forms) {
    // The largest double is about 1.8e308. 300 nines fit and 400 don't. With seven zeros added the
    // minutes are about 1e307, which fits, but times 60 gives 6e308; with six zeros the hours are
    // about 1e306, and times 3600 gives 3.6e309. Both products must give no value rather than
    // infinity.
    const std::string digits300(300, '9');
    const std::string digits400(400, '9');
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"03:25.40", 205.4},
        {"3:05", 185},
        {"03:25:40", 205.4},
        {"1:02:03", 3723},
        {"01:02:03.5", 3723.5},
        {"00:05:1", 301},
        {"00:05:300", 5.3},
        {"00:12.", 12},
        {"00:.5", 0.5},
        {"00:12.345", 12.345},
        {" \t00:01.00\u00A0", 1},
        {"0000000000000000000000000000001:00", 60},
        {"12.34", std::nullopt},
        {"00:60.00", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"12::34", std::nullopt},
        {"-1:00", std::nullopt},
        {"1:00 am", std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
        {"00:", std::nullopt},
        {":05", std::nullopt},
        {"00:5.5.5", std::nullopt},
        {"00:.", std::nullopt},
        {"0:1e5", std::nullopt},
        {"00:01:02:03", std::nullopt},
        {"\xEF\xBC\x90\xEF\xBC\x90:01", std::nullopt},  // full-width digits
        {digits400 + ":00", std::nullopt},               // does not fit a double
        {"1:" + digits400 + ":00", std::nullopt},
        {digits300 + "0000000:00", std::nullopt},        // fits, but times 60 does not
        {digits300 + "000000:00:00.0", std::nullopt},    // times 3600 does not fit
        {digits300.substr(0, 20) + ":00", 9.9999999999999999999e19 * 60},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = LRC::parseTimestamp(text);
        // Stops the test on a mismatch, so that the dereference below is reached only when a value
        // was returned.
        ASSERT_EQ(got.has_value(), expected.has_value()) << text;
        if (expected) {
            EXPECT_DOUBLE_EQ(*got, *expected) << text;
            EXPECT_TRUE(std::isfinite(*got));
        }
    }
}

// Each expected value lists the stamps, then the tags, then the rest of the line. Splitting stops
// at the first group that is neither a stamp nor a tag, so "[Chorus]" stays in the text, and so
// does the stamp after "x" in the last row. A tag is cut at its first colon, so "[la:a:b]" has the
// value "a:b", and a key with a digit or a blank key makes the group plain text.
TEST(LRCLeadingTags, Split) {
    using T = LRC::LeadingTags;
    const std::vector<std::pair<std::string, T>> cases = {
        {"[00:10.00][00:20.00] Chorus", {{10, 20}, {}, "Chorus"}},
        {"[00:10.00][Chorus]Hi", {{10}, {}, "[Chorus]Hi"}},
        {"[ar: Someone]", {{}, {{"ar", "Someone"}}, ""}},
        {"[x1:y]", {{}, {}, "[x1:y]"}},
        {"[Chorus]", {{}, {}, "[Chorus]"}},
        {"[ti:]", {{}, {{"ti", ""}}, ""}},
        {"[ :v]", {{}, {}, "[ :v]"}},
        {"[la:a:b]", {{}, {{"la", "a:b"}}, ""}},
        {"[00:01.00", {{}, {}, "[00:01.00"}},
        {"[00:01.00] \t [00:02.00]x [00:03.00]", {{1, 2}, {}, "x [00:03.00]"}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(LRC::splitLeadingTags(line), expected) << line;
}

namespace {

// Every time finite and never negative, lines in strictly rising order, ends
// not before starts.
void expectSound(const Lyrics& l, const std::string& name) {
    EXPECT_TRUE(std::isfinite(l.fileOffset)) << name;
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
        const LyricLine& line = l.lines[i];
        EXPECT_TRUE(std::isfinite(line.start) && std::isfinite(line.end)) << name;
        EXPECT_GE(line.start, 0) << name;
        EXPECT_GE(line.end, line.start) << name;
        // Strict, since lines with equal stamps are reduced to one. Two equal starts here would
        // mean that this step was missed.
        if (i > 0) {
            EXPECT_GT(line.start, l.lines[i - 1].start) << name;
        }
        // Going through the words of an untagged line makes it build its estimate, so estimates
        // over extreme times are checked here too.
        for (const LyricWord& w : line.words) {
            EXPECT_TRUE(std::isfinite(w.start) && std::isfinite(w.end)) << name;
            EXPECT_FALSE(w.text.empty()) << name;
        }
    }
}

}  // namespace

TEST(LRCParse, Robustness) {
    const std::string d300(300, '9');
    const std::string d400(400, '9');
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last field is compared only when there are lines; rows that expect none give 0 as a
    // filler.
    struct Case {
        const char* name;
        std::string lrc;
        std::optional<double> duration;
        LyricsKind kind;
        std::size_t lineCount;
        double fileOffset;
        double firstStart;
    };
    // An offset that isn't a plain decimal number counts as 0 and the line keeps its time. 300
    // nines in milliseconds are about 1e297 s: subtracted, they hold the start at 0; added, they
    // swallow the 1. In the row shifted past the largest double, 4.993e304 hours are about
    // 1.79748e308 s, and 5e304 more would pass the limit of about 1.79769e308, so the start stops
    // at DBL_MAX. The row with the nul byte gives its length, 13, because a bare literal would end
    // at the nul.
    const std::vector<Case> cases = {
        {"offset nan", "[offset:nan]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"offset inf", "[offset:-inf]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"offset exponent", "[offset:1e400]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"offset hex", "[offset:0x10]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"offset double sign", "[offset:--5]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"offset sign only", "[offset:-]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"offset too long for a double", "[offset:" + d400 + "]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"offset huge positive", "[offset:" + d300 + "]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 1e297, 0},
        {"offset huge negative", "[offset:-" + d300 + "]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, -1e297, 1e297},
        {"offset decimal", "[offset: 12.5 ]\n[00:01.00]A", std::nullopt, LyricsKind::synced, 1, 0.0125, 0.9875},
        {"stamp too long", "[" + d400 + ":00]A", std::nullopt, LyricsKind::plain, 1, 0, 0},
        {"huge stamp", "[" + d300 + ":00.00]A", std::nullopt, LyricsKind::synced, 1, 0, 1e300 * 60},
        {"shifted past the largest double", "[offset:-5" + std::string(307, '0') + "]\n[4993" + std::string(301, '0') + ":00:00.0]A",
         std::nullopt, LyricsKind::synced, 1, -5e304, DBL_MAX},
        {"duration nan", "[00:01.00]A", nan, LyricsKind::synced, 1, 0, 1},
        {"duration inf", "[00:01.00]A", inf, LyricsKind::synced, 1, 0, 1},
        {"only markers", "\xE2\x99\xAA\n\xE2\x99\xAB\n  \xE2\x99\xAA\xE2\x99\xAA  ", std::nullopt,
         LyricsKind::instrumental, 0, 0, 0},
        {"only tags", "[ti:x][ar:y]\n[al:z]", std::nullopt, LyricsKind::plain, 0, 0, 0},
        {"only stamps", "[00:01.00][00:02.00]", std::nullopt, LyricsKind::instrumental, 0, 0, 0},
        {"only brackets", "<<<<>>>>[[[[]]]]", std::nullopt, LyricsKind::plain, 1, 0, 0},
        {"only line breaks", "\r\n\r\n\n\x0b\x0c\r", std::nullopt, LyricsKind::plain, 0, 0, 0},
        {"word tags only", "[00:01.00]<00:01.00><00:02.00>", std::nullopt, LyricsKind::instrumental, 0, 0, 0},
        {"nul bytes", std::string("[00:01.00]a\0b", 13), std::nullopt, LyricsKind::synced, 1, 0, 1},
        {"huge word tag", "[00:01.00]a <" + d300 + ":00>b", std::nullopt, LyricsKind::synced, 1, 0, 1},
    };
    for (const Case& c : cases) {
        const Lyrics l = LRC::parse(c.lrc, c.duration);
        EXPECT_EQ(l.kind, c.kind) << c.name;
        EXPECT_EQ(l.lines.size(), c.lineCount) << c.name;
        EXPECT_DOUBLE_EQ(l.fileOffset, c.fileOffset) << c.name;
        if (!l.lines.empty()) {
            EXPECT_DOUBLE_EQ(l.lines[0].start, c.firstStart) << c.name;
        }
        expectSound(l, c.name);
        // Queries on such lyrics stay well defined.
        for (double t : {-1.0, 0.0, 1.0, 1e300, DBL_MAX, inf, nan}) {
            (void)l.lineIndex(t);
            const LyricsPosition p = l.position(t);
            // Written as two comparisons, which NaN fails, so a progress that isn't a number is
            // caught as well.
            EXPECT_TRUE(p.lineProgress >= 0 && p.lineProgress <= 1) << c.name;
            EXPECT_TRUE(p.wordProgress >= 0 && p.wordProgress <= 1) << c.name;
        }
    }
}

TEST(LRCParse, PathologicalTextsStayBounded) {
    // Many "<" with one ">" at the end, and many "[" groups: must finish quickly.
    const std::string lessThans = "[00:01.00]" + std::string(200000, '<') + ">";
    EXPECT_EQ(LRC::parse(lessThans).lines.size(), 1u);
    std::string spaces = "[00:01.00]";
    // Here each opener is followed by a digit and a space, and the closing bracket comes only
    // after 100,000 more spaces. This catches repeated work on the content between brackets, not
    // just on the brackets.
    for (int i = 0; i < 50000; ++i) spaces += "<0 ";
    spaces += std::string(100000, ' ') + ">";
    EXPECT_EQ(LRC::parse(spaces).lines.size(), 1u);

    // 20000 stamps on one line with a 100 KiB body would repeat the body 2 GB
    // worth; the result stops growing at the byte budget instead.
    std::string stamps;
    for (int i = 0; i < 20000; ++i) {
        char buf[32];
        // One stamp per second from 0:00 to 333:19, all different, so no line is lost to the rule
        // for equal times and only the budget limits the count.
        std::snprintf(buf, sizeof buf, "[%d:%02d.00]", i / 60, i % 60);
        stamps += buf;
    }
    const Lyrics big = LRC::parse(stamps + std::string(100 * 1024, 'x'));
    EXPECT_EQ(big.kind, LyricsKind::synced);
    // The lower bound shows that the lines that fit are kept rather than the whole song being
    // refused. The upper bound holds because each kept line stores its own 100 KiB.
    EXPECT_GT(big.lines.size(), 50u);
    EXPECT_LE(big.lines.size() * 100 * 1024, LRC::maxSyncedBodyBytes);
    EXPECT_DOUBLE_EQ(big.lines.front().start, 0);
}

TEST(LRCParse, RunsOnSeveralThreadsAtOnce) {
    // Lookups parse off the main thread; CJK text goes through the grapheme
    // breaker, which each thread holds on its own.
    std::string text;
    // 200 lines, one second apart, alternate between English and a mix of Chinese and accented
    // text, so that each parse works on both kinds.
    for (int i = 0; i < 200; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%02d:%02d.00]", i / 60, i % 60);
        text += stamp;
        text += i % 2 ? "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C caf\xC3\xA9\n" : "Hello there, world.\n";
    }
    const Lyrics expected = LRC::parse(text);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int k = 0; k < 4; ++k) {
        // The threads share the text and the expected result by reference and only read them. They
        // just count mismatches, and the check follows the joins, before any of these locals goes
        // away.
        threads.emplace_back([&] {
            for (int r = 0; r < 20; ++r) {
                if (!(LRC::parse(text) == expected)) ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Lines without word tags have their words estimated when first read. What a line reads is the
// estimate of its own text and times, however the song was copied, moved, stored or compared
// before, and whichever of several threads reading one song at once reads it first.
TEST(LRCParse, EstimatedWordsAreTheLinesOwnWhenRead) {
    const std::string text =
        "[00:01.00]Hello there, world.\n"
        "[00:04.00]  Two   spaces\tand a tab \n"
        "[00:07.00]\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C caf\xC3\xA9\n"
        "[00:09.00]a <b> is no tag\n"
        "[00:12.00]<00:12.00>tagged <00:12.50>words\n"
        "[00:14.00]Last line.";
    // The words of the one tagged line. "words" ends at 14, where the last line starts.
    const std::vector<LyricWord> tagged{{"tagged", 12, 12.5}, {"words", 12.5, 14}};
    const auto expectOwnWords = [&](const Lyrics& l, const std::string& how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(l.lines.size(), 6u);
        for (const LyricLine& line : l.lines) {
            SCOPED_TRACE(line.text);
            if (line.wordsAreTimed) {
                EXPECT_EQ(line.words, tagged);
                continue;
            }
            // The reference is worked out from the line's final text and times, after spaces were
            // collapsed and the end was set, so words estimated from the raw body or from another
            // line's times would differ.
            const std::vector<LyricWord> own = WordTiming::estimate(line.text, line.start, line.end);
            // Without this, two empty lists would compare equal and the check would prove nothing.
            ASSERT_FALSE(own.empty());
            EXPECT_EQ(line.words, own);
            EXPECT_EQ(line.words.size(), own.size());
        }
    };
    const Lyrics parsed = LRC::parse(text, 20);
    EXPECT_EQ(parsed.lines[1].text, "Two spaces and a tab");
    EXPECT_EQ(parsed.lines[3].text, "a <b> is no tag");
    expectOwnWords(parsed, "read at once");

    {
        // Held by pointer so that the original can be destroyed before the copy is read. A copy
        // that still leaned on the original's lines would then read freed memory.
        auto original = std::make_unique<Lyrics>(LRC::parse(text, 20));
        const Lyrics copy = *original;
        original.reset();
        expectOwnWords(copy, "a copy read after its original went");
    }
    {
        std::vector<Lyrics> many;
        // No space is reserved, so the vector has to reallocate as it grows and its songs change
        // address before their words are read.
        for (int i = 0; i < 9; ++i) many.push_back(LRC::parse(text, 20));
        std::vector<LyricLine> lines = many[4].lines;
        // Inserting at the front and erasing again shifts every line one place up and back, so
        // each is moved or assigned within the vector before it is read.
        lines.insert(lines.begin(), LyricLine{"first", 0, 1, {}, false});
        lines.erase(lines.begin());
        Lyrics moved{LyricsKind::synced, std::move(lines), {}, 0};
        expectOwnWords(many.front(), "moved as the vector grew");
        expectOwnWords(moved, "lines moved within a vector");
        // The target already has words of its own. After the assignment they must be gone, and the
        // estimate must use the new line's text and its times from 14 to 20.
        LyricLine assigned{"before", 0, 1, {{"before", 0, 1}}, false};
        assigned = many[5].lines[5];
        EXPECT_EQ(assigned.words, WordTiming::estimate("Last line.", 14, 20));
    }
    {
        // Equal with or without their estimates made; lines of other text never.
        const Lyrics a = LRC::parse(text, 20), b = LRC::parse(text, 20);
        EXPECT_EQ(a, b);
        // Reads words on one side only, so that the comparisons below, made in both directions,
        // meet a song whose words were read and one whose words were not.
        EXPECT_NE(a.lines[0].words, a.lines[5].words);
        EXPECT_EQ(a.lines[0].words.size(), 3u);
        EXPECT_EQ(a, b);
        EXPECT_EQ(b, a);
        // The duration changes just the end of the last line, from 20 to 30, and that alone must
        // make the songs unequal.
        EXPECT_NE(a, LRC::parse(text, 30));
    }
    {
        // Stored, the words are the estimated ones.
        nlohmann::json j;
        to_json(j, LRC::parse(text, 20));
        // The flag for timed words has to survive storage as well: the helper uses it to choose
        // between the tagged words and an estimate.
        expectOwnWords(decodeLyrics(j), "stored and read back");
    }
    for (int round = 0; round < 20; ++round) {
        // Parsed anew in each round, because only the first read of a line makes its estimate; a
        // song kept across rounds would be contested only once.
        const Lyrics shared = LRC::parse(text, 20);
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int k = 0; k < 4; ++k) {
            // Half read the song's lines, half copies of them made while the others read.
            threads.emplace_back([&, k] {
                for (const LyricLine& line : shared.lines) {
                    // Every thread makes this copy, even those that then read the shared line, so
                    // copying overlaps with first reads elsewhere.
                    const LyricLine copy = line;
                    const LyricLine& read = k % 2 ? copy : line;
                    if (!read.wordsAreTimed && !(read.words == WordTiming::estimate(read.text, read.start, read.end)))
                        ++wrong;
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// A byte-order mark that opens the text is no part of its first line.
TEST(LRCParse, ALeadingByteOrderMarkIsDropped) {
    // If the mark stayed, the line would no longer open with its stamp, and an unstamped line in a
    // synced file is dropped, so "first" would be lost.
    const Lyrics two = LRC::parse("\xEF\xBB\xBF[00:01.00]first\n[00:02.00]second", 10);
    ASSERT_EQ(two.kind, LyricsKind::synced);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.lines[0].text, "first");
    EXPECT_EQ(two, LRC::parse("[00:01.00]first\n[00:02.00]second", 10));

    const Lyrics one = LRC::parse("\xEF\xBB\xBF[00:01.00]only");
    ASSERT_EQ(one.lines.size(), 1u);
    EXPECT_EQ(one.lines[0].text, "only");
    EXPECT_EQ(LRC::classify("\xEF\xBB\xBF[00:01.00]only"), LRC::Shape::timed);
    EXPECT_EQ(LRC::parse("\xEF\xBB\xBF[ti:Song]").metadata.at("ti"), "Song");
    EXPECT_EQ(LRC::parse("\xEF\xBB\xBFplain").lines[0].text, "plain");
    // With bytes that need repair after it, and only at the very start.
    EXPECT_EQ(LRC::parse("\xEF\xBB\xBF[00:01.00]a\xFF").lines[0].text, "a\xEF\xBF\xBD");
    // On a later line the same three bytes are ordinary text and must come through unchanged.
    EXPECT_EQ(LRC::parse("x\n\xEF\xBB\xBFy").lines[1].text, "\xEF\xBB\xBFy");
}

// classify() finds what parse() would give without building lines.
TEST(LRCParse, ClassifyAgreesWithTheParse) {
    const std::vector<std::string> texts = {
        "", "plain words", "[ti:x]", "[00:01.00]a", "[00:01.00]\n[00:02.00]", "[00:01.00]\u266A",
        "[offset:+5000][00:01.00]a\n[00:03.00]b", "[00:01.00]<00:01.00>", "[00:01.00]<00:01.00>x<00:01.50>",
        "[00:01.00]\n[00:01.00]a", "[00:01.00]a\n[00:01.00]", "Instrumental", "[00:60.00]x", "[00:05:30]x",
        "[00:01.00]  \u3000 \n[00:02.00]\u4F60\u597D", "[00:01.00][00:02.00] chorus", "[1:00:00]INSTRUMENTAL",
        "\xFF\xFE[00:01.00]x",
    };
    for (const std::string& t : texts) {
        const Lyrics l = LRC::parse(t);
        const LRC::Shape shape = LRC::classify(t);
        // Timed and synced must agree in both directions. For instrumental only one direction is
        // required: a text that parse calls instrumental may get another shape, as long as it
        // isn't timed.
        EXPECT_EQ(shape == LRC::Shape::timed, l.kind == LyricsKind::synced) << t;
        if (shape == LRC::Shape::instrumental) {
            EXPECT_EQ(l.kind, LyricsKind::instrumental) << t;
        }
    }
}

// The budget counts the text the lines store. Word tags, and lines that are dropped, cost
// nothing, so a karaoke file that repeats its tagged choruses keeps every line, while one line
// stamped thousands of times with a huge body still stops growing (see above).
TEST(LRCParse, TheLineBudgetCountsStoredText) {
    EXPECT_EQ(LRC::storedBytes(std::string(10, 'x')), 0u);  // kept inside the line
    EXPECT_EQ(LRC::storedBytes(std::string(1000, 'x')), 1000u);
#if defined(__SANITIZE_ADDRESS__)
    // Placed after the two small checks above, so those still run under the sanitizer; the skip
    // leaves the test here.
    GTEST_SKIP() << "18,000 tagged lines take seconds under the sanitizers; the optimised run parses them";
#endif
    // A karaoke chorus tagged syllable by syllable: eight words of five syllables.
    std::string chorus;
    // Each word starts a second after the one before, from 10 s on, with syllables 0.20 s apart. A
    // syllable takes 12 bytes with its tag, so the chorus is 40 times 12 plus 8 spaces, 488 bytes,
    // while the text left without tags is only 87.
    for (int w = 0; w < 8; ++w) {
        for (int syllable = 0; syllable < 5; ++syllable) {
            char tag[32];
            std::snprintf(tag, sizeof tag, "<00:%02d.%02d>", 10 + w, syllable * 20);
            chorus += tag;
            chorus += "la";
        }
        chorus += ' ';
    }
    std::string text;
    int stamps = 0;
    for (int line = 0; line < 200; ++line) {
        // The count runs on across lines, giving 18,000 stamps a hundredth of a second apart, from
        // [0:00.00] to [2:59.99]. As none repeats, every one must yield a line.
        for (int k = 0; k < 90; ++k, ++stamps) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "[%d:%02d.%02d]", stamps / 6000, stamps / 100 % 60, stamps % 100);
            text += stamp;
        }
        text += chorus + "\n";
    }
    // Each stamp's copy of the raw body, tags and all, would be past the budget.
    ASSERT_GT(std::size_t(stamps) * chorus.size(), LRC::maxSyncedBodyBytes);
    const Lyrics l = LRC::parse(text);
    // The stored text comes to about 1.6 MB, 18,000 times 87 bytes, so no line may be cut.
    EXPECT_EQ(l.lines.size(), std::size_t(stamps));
    EXPECT_EQ(l.lines.back().text, "lalalalala lalalalala lalalalala lalalalala lalalalala lalalalala lalalalala lalalalala");
    EXPECT_TRUE(l.lines.back().wordsAreTimed);
}

}  // namespace lrc_test
