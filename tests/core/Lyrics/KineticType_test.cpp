/*
 * Checks how sung words are grouped into short phrases, which type variant and direction each
 * phrase gets, and how the phrase and its neighbours stand and move on screen. Grouping comes
 * first: its word ranges feed the text, the variant and the direction, and text and variant
 * together make an atlas key that can be split again. The stack tests then take a layout, the band
 * the phrase is drawn in and its age, and check which neighbours show, where and how strongly.
 * Times are plain seconds passed in, so no test waits on a clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Lyrics/KineticType.h"

namespace kinetictype_test {

using namespace tolvin;
using Variant = KineticType::Variant;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct W {
    std::string text;
    double start;
    int line = 0;
};

std::vector<ScriptWord> words(const std::vector<W>& ws) {
    std::vector<ScriptWord> out;
    // Every word lasts 0.2 s, so the gaps in the phrase cases match their names only when measured
    // from start to start.
    for (const auto& w : ws) out.push_back({w.text, w.start, w.start + 0.2, w.line, true});
    return out;
}

// Words on one line, `gap` seconds apart.
std::vector<ScriptWord> line(const std::vector<std::string>& texts, double gap) {
    std::vector<W> ws;
    for (std::size_t i = 0; i < texts.size(); ++i) ws.push_back({texts[i], gap * static_cast<double>(i)});
    return words(ws);
}

std::vector<std::pair<int, int>> ranges(const std::vector<WordRange>& rs) {
    std::vector<std::pair<int, int>> out;
    for (const auto& r : rs) out.emplace_back(r.lowerBound, r.upperBound);
    return out;
}

}  // namespace

TEST(KineticType, PhrasesJoinLeanersWithinTimeLineAndLength) {
    struct Case {
        const char* name;
        std::vector<ScriptWord> words;
        std::vector<std::pair<int, int>> phrases;
    };
    // A phrase grows while its last word leans on the next, the gap is at most 0.5 s, the line is
    // the same, and neither three words nor the length limit is passed. "I" leans on "love", but
    // "love" does not lean, so "you" starts anew. "in the rain" is 11 characters with its spaces
    // and joins; "in the morning" would be 14 and does not. Comparisons with NaN are false, so the
    // test has to be put as a condition for joining.
    const std::vector<Case> cases = {
        {"three leaners and a noun", line({"in", "the", "rain"}, 0.3), {{0, 3}}},
        {"love does not lean", line({"I", "love", "you"}, 0.3), {{0, 2}, {2, 3}}},
        {"fourteen characters", line({"in", "the", "morning"}, 0.3), {{0, 2}, {2, 3}}},
        {"exactly 0.5 s joins", words({{"my", 0}, {"heart", 0.5}}), {{0, 2}}},
        {"0.51 s does not", words({{"my", 0}, {"heart", 0.51}}), {{0, 1}, {1, 2}}},
        {"another line never joins", words({{"in", 0, 0}, {"rain", 0.1, 1}}), {{0, 1}, {1, 2}}},
        {"an undefined gap does not join", words({{"in", kNaN}, {"rain", 0.1}}), {{0, 1}, {1, 2}}},
        {"a comma is stripped for leaning", line({"The,", "end"}, 0.3), {{0, 2}}},
        {"three words at most", line({"a", "b", "c", "d"}, 0.1), {{0, 3}, {3, 4}}},
        {"a very long word stands alone", line({"in", "supercalifragilistic", "a"}, 0.1), {{0, 1}, {1, 2}, {2, 3}}},
        {"CJK characters lean", line({"我", "爱", "你"}, 0.2), {{0, 3}}},
        {"right-to-left words", line({"אני", "אוהב", "אותך"}, 0.3), {{0, 1}, {1, 2}, {2, 3}}},
        {"short Arabic word leans", line({"في", "البيت"}, 0.3), {{0, 2}}},
        {"no words", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ranges(KineticType::phrases(c.words)), c.phrases) << c.name;
        // Every word finds the phrase that phrases() gave it.
        for (const auto& [a, e] : c.phrases)
            for (int w = a; w < e; ++w) {
                const WordRange p = KineticType::phrase(w, c.words);
                EXPECT_EQ(std::make_pair(p.lowerBound, p.upperBound), std::make_pair(a, e)) << c.name << " word " << w;
            }
    }
}

TEST(KineticType, PhraseContainingOutsideTheWordsIsEmpty) {
    const auto ws = line({"in", "the", "rain"}, 0.3);
    for (int w : {-1, 3, 100}) {
        const WordRange p = KineticType::phrase(w, ws);
        // Outside the words, the answer is an empty range at the index asked for, so callers can
        // test its count without a separate failure value.
        EXPECT_EQ(p.lowerBound, w);
        EXPECT_EQ(p.upperBound, w);
    }
    EXPECT_EQ(KineticType::phrase(0, {}).count(), 0);
}

TEST(KineticType, ManyLinesCoverEveryWordOnce) {
    std::vector<W> ws;
    const char* pool[] = {"in", "the", "night", "we", "keep", "dancing", "on", "and", "forever", "I"};
    // Lines of 7 words against a pool of 10 shift the texts along the lines, so breaks fall after
    // different words.
    for (int i = 0; i < 2000; ++i) ws.push_back({pool[i % 10], 0.25 * i, i / 7});
    const auto song = words(ws);
    const auto phrases = KineticType::phrases(song);
    int next = 0;
    for (const auto& p : phrases) {
        // Starting exactly where the last phrase ended rules out both gaps and overlaps; the check
        // after the loop covers the tail.
        ASSERT_EQ(p.lowerBound, next);
        ASSERT_GT(p.count(), 0);
        ASSERT_LE(p.count(), KineticType::maxPhraseWords);
        EXPECT_EQ(song[static_cast<std::size_t>(p.lowerBound)].line, song[static_cast<std::size_t>(p.upperBound - 1)].line);
        next = p.upperBound;
    }
    EXPECT_EQ(next, 2000);
    // 37 shares no factor with 7 or 10, so the samples fall on varied places in the line and the
    // pool.
    for (int w = 0; w < 2000; w += 37) EXPECT_TRUE(KineticType::phrase(w, song).contains(w)) << w;
}

TEST(KineticType, TextAndHash) {
    const auto ws = line({"in", "the", "rain"}, 0.3);
    EXPECT_EQ(KineticType::text({0, 3}, ws), "in the rain");
    EXPECT_EQ(KineticType::text({1, 1}, ws), "");
    // Ranges reaching past the words read only what is there.
    EXPECT_EQ(KineticType::text({-2, 2}, ws), "in the");
    EXPECT_EQ(KineticType::text({2, 9}, ws), "rain");
    // A range past the words has no text to judge, and gets heavy.
    EXPECT_EQ(KineticType::variant({7, 8}, ws), Variant::heavy);
    EXPECT_EQ(KineticType::phraseStarting(3, ws).count(), 0);
    // Directions repeat every 6 words, and a negative start must wrap upward: -1 lands on 5, where
    // C++'s % alone would give -1 and index outside the table.
    EXPECT_EQ(KineticType::direction({-1, 0}), KineticType::direction({5, 6}));
    // The seeded offset basis has one digit fewer than FNV-1a's.
    EXPECT_EQ(KineticType::hash("we keep", 0), 146429061);
    EXPECT_EQ(KineticType::hash("porch", 4), 1190337308);
    // With empty text and seed 0 nothing is mixed in, leaving the offset basis shifted right by
    // 33. That shift keeps 31 bits, so every hash is non-negative and its remainders can choose a
    // variant.
    EXPECT_EQ(KineticType::hash("", 0), static_cast<long long>(1469598103934665603ull >> 33));
}

TEST(KineticType, Variants) {
    struct Case {
        const char* name;
        std::vector<ScriptWord> words;
        std::pair<int, int> phrase;
        Variant variant;
    };
    // Words 2 s apart do not join, so each stands as its own phrase, even the leaner "The,".
    const auto spread = line({"hey", "love", "baby"}, 2);
    const auto sparse = line({"The,", "night"}, 2);
    const auto hebrew = line({"אני", "אוהב", "אותך"}, 0.3);
    const std::vector<Case> cases = {
        {"long phrase, even hash", line({"in", "the", "rain"}, 0.3), {0, 3}, Variant::compressed},
        {"very long word, even hash", line({"supercalifragilistic"}, 0.3), {0, 1}, Variant::compressed},
        {"table, hash 0 mod 4", line({"I", "love", "you"}, 0.3), {0, 2}, Variant::heavy},
        {"ends its line, even", line({"I", "love", "you"}, 0.3), {2, 3}, Variant::heavy},
        {"tiny word, even", spread, {0, 1}, Variant::expanded},
        {"table, hash 1 mod 4", spread, {1, 2}, Variant::condensed},
        {"ends the song, even", spread, {2, 3}, Variant::heavy},
        {"a comma keeps it off the leaners", sparse, {0, 1}, Variant::serifItalic},
        {"CJK phrase ends its line, odd", line({"我", "爱", "你"}, 0.2), {0, 3}, Variant::rounded},
        {"Arabic phrase ends its line, odd", line({"في", "البيت"}, 0.3), {0, 2}, Variant::rounded},
        {"Hebrew three letters, odd", hebrew, {0, 1}, Variant::serifItalic},
        {"Hebrew table", hebrew, {1, 2}, Variant::heavy},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KineticType::variant({c.phrase.first, c.phrase.second}, c.words), c.variant) << c.name;
}

TEST(KineticType, DirectionsHeadingsAndEntries) {
    const int expected[] = {0, 2, 3, 0, 2, 1};
    for (int a = 0; a < 18; ++a) EXPECT_EQ(KineticType::direction({a, a + 1}), expected[a % 6]) << a;
    struct Case {
        int code;
        KineticType::Heading heading;
        int entry;
    };
    // heading() wraps any code into four: 4 acts as 0, while 7 and -1 act as 3. entry() only turns
    // codes such as 3 and 7 into 1 and passes the rest through, so -1 stays -1 and would still
    // head along (0, 1). That does not arise for phrases, as direction() gives 0 to 3.
    const std::vector<Case> cases = {
        {0, {1, 0}, 0}, {1, {0, -1}, 1}, {2, {-1, 0}, 2}, {3, {0, 1}, 1}, {7, {0, 1}, 1}, {4, {1, 0}, 4}, {-1, {0, 1}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KineticType::heading(c.code), c.heading) << c.code;
        EXPECT_EQ(KineticStack::entry(c.code), c.entry) << c.code;
    }
    // A phrase never arrives along (0, 1).
    for (int a = 0; a < 12; ++a)
        EXPECT_NE(KineticType::heading(KineticStack::entry(KineticType::direction({a, a + 1}))), (KineticType::Heading{0, 1}));
}

TEST(KineticType, Springs) {
    // Before the start and at an undefined time, the spring rests at 0 with no speed, so nothing
    // jumps or turns into NaN.
    for (double t : {0.0, -1.0, kNaN}) {
        EXPECT_EQ(KineticType::spring(t, 15, 0.52), 0) << t;
        EXPECT_EQ(KineticType::springSpeed(t, 15, 0.52), 0) << t;
    }
    EXPECT_NEAR(KineticType::spring(10, 15, 0.52), 1, 1e-9);
    EXPECT_NEAR(KineticType::springSpeed(10, 15, 0.52), 0, 1e-9);
    // The speed is the position's derivative, and an underdamped spring overshoots.
    for (double t : {0.05, 0.1, 0.2, 0.4}) {
        const double h = 1e-6;
        // A central difference, whose error shrinks with the square of h, so any gap near the 1e-4
        // tolerance would come from the speed formula.
        const double numeric = (KineticType::spring(t + h, 15, 0.52) - KineticType::spring(t - h, 15, 0.52)) / (2 * h);
        EXPECT_NEAR(KineticType::springSpeed(t, 15, 0.52), numeric, 1e-4) << t;
    }
    EXPECT_GT(KineticType::spring(0.25, 15, 0.52), 1);
}

TEST(KineticType, AtlasKeysRoundTrip) {
    const std::string key = KineticType::atlasKey("we keep", Variant::serifItalic);
    EXPECT_EQ(key, "\uF8BE3we keep");
    for (Variant v : KineticType::allVariants)
        for (const char* text : {"porch", "", "我 爱 你", "אני"}) {
            const auto parts = KineticType::split(KineticType::atlasKey(text, v));
            ASSERT_TRUE(parts.has_value());
            EXPECT_EQ(parts->variant, v);
            EXPECT_EQ(parts->text, text);
        }
    // Refused in turn: no marker, nothing after it, a digit without a variant, no digit, another
    // marker, and a marker cut short inside its UTF-8 bytes.
    for (const char* foreign : {"", "porch", "\uF8BE", "\uF8BE7porch", "\uF8BEx", "\uF8BF1porch", "\xEF\xA2", "\xEF"})
        EXPECT_FALSE(KineticType::split(foreign).has_value()) << foreign;
    EXPECT_EQ(KineticType::variant(6), std::nullopt);
    EXPECT_EQ(KineticType::variant(-1), std::nullopt);
}

TEST(KineticStack, LayoutClampsThePhrase) {
    const auto l = KineticStack::layout(1000, 900, true);
    EXPECT_DOUBLE_EQ(l.top, 140);
    EXPECT_DOUBLE_EQ(l.bottom, 1000);
    EXPECT_DOUBLE_EQ(l.centre, 570);
    // 1.6 is the height of the whole stack in phrase heights: the phrase, two gaps of 0.02 and two
    // neighbours of 0.28. Capped this way, the stack fills the band: 570 - 354.75 - 150.5 / 2 =
    // 140, its top. Changing one factor means changing the divisor too.
    EXPECT_DOUBLE_EQ(l.phraseHeight, 860 / 1.6);
    EXPECT_DOUBLE_EQ(l.neighbourHeight, 0.28 * l.phraseHeight);
    EXPECT_DOUBLE_EQ(l.spacing, 0.02 * l.phraseHeight);
    EXPECT_DOUBLE_EQ(l.slot(), l.phraseHeight / 2 + l.spacing + l.neighbourHeight / 2);
    const auto zero = KineticStack::layout(0, 100, false);
    EXPECT_EQ(zero.phraseHeight, 0);
    EXPECT_EQ(zero.neighbourHeight, 0);
    EXPECT_EQ(KineticStack::layout(500, -5, false).phraseHeight, 0);
    EXPECT_EQ(KineticStack::band(1000, false), (KineticStack::Band{0, 1000}));
}

TEST(KineticStack, NeighboursHandOverAndStayClearOfThePhrase) {
    // The phrase of 200 is under the cap of 1000 / 1.6 = 625, so it keeps its height. Neighbours
    // are 56 tall, the spacing is 4 and the slot is 100 + 4 + 28 = 132 from the centre at 500.
    const auto l = KineticStack::layout(1000, 200, false);
    const KineticStack::Band drawn{l.centre - 100, l.centre + 100};
    const auto offsets = [](const std::vector<KineticStack::Neighbour>& ns) {
        std::vector<int> out;
        for (const auto& n : ns) out.push_back(n.offset);
        return out;
    };
    const auto start = KineticStack::neighbours(0, true, l, drawn, 2, 1);
    // Offsets count from the current phrase. At age 0 the picture is still that of the previous
    // one, whose neighbours were -2 and 0; they hand over to -1 and 1, with all four present in
    // between.
    ASSERT_EQ(offsets(start), (std::vector<int>{-2, 0}));
    EXPECT_DOUBLE_EQ(start[0].centre, l.centre - l.slot());
    EXPECT_DOUBLE_EQ(start[1].centre, l.centre + l.slot());
    EXPECT_DOUBLE_EQ(start[0].opacity, 0.35);
    EXPECT_DOUBLE_EQ(start[1].opacity, 0.35);
    EXPECT_EQ(offsets(KineticStack::neighbours(0.02, true, l, drawn, 2, 1)), (std::vector<int>{-2, -1, 0, 1}));
    for (bool motion : {true, false})
        for (double age : {0.3, 1.0, 100.0}) {
            const auto settled = KineticStack::neighbours(age, motion, l, drawn, 2, 1);
            ASSERT_EQ(offsets(settled), (std::vector<int>{-1, 1})) << age;
            if (motion && age < 100) continue;  // still springing
            EXPECT_NEAR(settled[0].centre, l.centre - l.slot(), 1e-6);
            EXPECT_NEAR(settled[1].centre, l.centre + l.slot(), 1e-6);
        }
    // Upper neighbours never overlap a tall drawn phrase, lower ones neither.
    const KineticStack::Band tall{l.centre - 180, l.centre + 180};
    for (double age : {0.0, 0.05, 0.1, 0.2, 0.5})
        for (const auto& n : KineticStack::neighbours(age, true, l, tall, 2, 1)) {
            if (n.offset < 0) EXPECT_LE(n.centre + l.neighbourHeight / 2, tall.lower - l.spacing + 1e-9);
            else EXPECT_GE(n.centre - l.neighbourHeight / 2, tall.upper + l.spacing - 1e-9);
        }
    // Without motion the two of a side stand on one spot and cross-fade.
    const auto still = KineticStack::neighbours(0.15, false, l, drawn, 2, 1);
    ASSERT_EQ(offsets(still), (std::vector<int>{-2, -1, 0, 1}));
    EXPECT_DOUBLE_EQ(still[0].centre, still[1].centre);
    EXPECT_NEAR(still[0].opacity + still[1].opacity, 0.35, 1e-12);
    // No neighbours on either side, and an undefined age counts as the start.
    EXPECT_TRUE(KineticStack::neighbours(0.5, true, l, drawn, 0, 0).empty());
    EXPECT_EQ(offsets(KineticStack::neighbours(kNaN, true, l, drawn, 2, 1)), (std::vector<int>{-2, 0}));
    // A neighbour pushed out of the band fades.
    const KineticStack::Layout cramped{100, 300, 200, 100, 50, 2};  // neighbours reach 2 past each edge
    // The slot is 50 + 2 + 25 = 77, so the upper neighbour is centred at 123 and its top is at 98,
    // 2 above the band. That is 2 / 50 of its height, and opacity falls by the same share, to 0.96
    // of 0.35.
    const auto edge = KineticStack::neighbours(10, true, cramped, {150, 250}, 1, 1);
    ASSERT_EQ(edge.size(), 2u);
    for (const auto& n : edge) EXPECT_NEAR(n.opacity, 0.35 * 0.96, 1e-9);
}

}  // namespace kinetictype_test
