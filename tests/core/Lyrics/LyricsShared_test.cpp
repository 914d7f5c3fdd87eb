/*
 * Checks the smaller pieces around showing lyrics: repeatable pseudo-random scatter, the looping
 * sample song, the rules for when lyrics appear on the desktop and the lock screen, and the JSON
 * form of parsed lyrics. The pieces share no state and each test stands alone. The policies take
 * the current time or plain flags as arguments, so the edges can be tested without waiting on a
 * clock. Published known answers pin the hash and the mixer, because any change to them would move
 * every scattered word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Lyrics/LyricsCoding.h"
#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsPolicies.h"
#include "core/Lyrics/LyricsSample.h"
#include "core/Lyrics/LyricsScatter.h"

namespace lyricsshared_test {

using namespace tolvin;
using platform::Date;

TEST(LyricsScatter, FNV1aKnownAnswers) {
    // FNV-1a xors each byte in before multiplying. Swapping the two steps gives other values for
    // these words, so the order is pinned as well as the constants.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"", 0xCBF29CE484222325ull},
        {"a", 0xAF63DC4C8601EC8Cull},
        {"foobar", 0x85944171F73967E8ull},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(LyricsScatter::id(text), id) << text;
}

TEST(LyricsScatter, SplitMix64KnownAnswers) {
    // The reference generator seeded with 1234567: each output is mix(state)
    // after the state advances by the golden gamma.
    const std::uint64_t expected[] = {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                      4593380528125082431ull, 16408922859458223821ull};
    std::uint64_t state = 1234567;
    for (std::uint64_t e : expected) {
        // The mixer does not advance the state itself, so the test does. The sum wraps from the
        // second round on, which is well defined for unsigned integers.
        state += 0x9E3779B97F4A7C15ull;
        EXPECT_EQ(LyricsScatter::mix(state), e);
    }
    EXPECT_EQ(LyricsScatter::unit(0), 0.0);
}

TEST(LyricsScatter, LeanAndStrayStayInBounds) {
    // A strength of zero must give exactly no lean, and NaN is treated the same way, so it cannot
    // spread into the layout.
    EXPECT_EQ(LyricsScatter::angle(1, 2, 0), 0);
    EXPECT_EQ(LyricsScatter::angle(1, 2, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(LyricsScatter::offset(1, 2, 0, 100), (LyricsScatter::Offset{}));
    EXPECT_EQ(LyricsScatter::offset(1, 2, 1, 0), (LyricsScatter::Offset{}));
    bool anyNonZero = false;
    for (std::uint64_t w = 0; w < 2000; ++w) {
        const double a = LyricsScatter::angle(w, 77, 2);
        EXPECT_LE(std::fabs(a), 0.28);
        const auto o = LyricsScatter::offset(w, 77, 1, 100);
        // Bounds the length of the shift, not each axis: two axes of 9 would already reach about
        // 12.7. The small margin allows for rounding in hypot.
        EXPECT_LE(std::hypot(o.dx, o.dy), 9 + 1e-9);
        anyNonZero |= a != 0;
    }
    // Without this, a function that always returned 0 would pass the bounds above.
    EXPECT_TRUE(anyNonZero);
    // Stable for the same inputs; different for another seed.
    EXPECT_EQ(LyricsScatter::angle(42, 7, 1), LyricsScatter::angle(42, 7, 1));
    EXPECT_NE(LyricsScatter::angle(42, 7, 1), LyricsScatter::angle(42, 8, 1));
}

TEST(LyricsSample, LoopsAndParses) {
    EXPECT_NEAR(LyricsSample::time(40), 6.4, 1e-9);
    // The loop lasts 33.6 s, and a negative time must wrap upwards: -1 + 33.6 = 32.6. A bare fmod
    // would keep the minus sign.
    EXPECT_NEAR(LyricsSample::time(-1), 32.6, 1e-9);
    EXPECT_NEAR(LyricsSample::time(33.6), 0, 1e-9);
    const Lyrics& l = LyricsSample::lyrics();
    EXPECT_EQ(l.kind, LyricsKind::synced);
    ASSERT_EQ(l.lines.size(), 8u);
    // Lines begin 4.2 s apart. The last one ends with the loop, so it lasts only 3.8 s.
    const double starts[] = {0.4, 4.6, 8.8, 13.0, 17.2, 21.4, 25.6, 29.8};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(l.lines[i].start, starts[i], 1e-9);
    EXPECT_NEAR(l.lines[7].end, 33.6, 1e-9);
    EXPECT_EQ(l.lines[0].text, "Coffee on the window while the rain comes down");
    EXPECT_FALSE(l.hasWordTags());
}

TEST(DesktopLyricsPolicy, ShowsAndDeadlines) {
    const Date t0{1000};
    // The state in which lyrics show; the other cases are copies of it with only the named
    // conditions changed.
    DesktopLyricsPolicy::Inputs on{true, true, false, true, true, std::nullopt};
    struct Case {
        const char* name;
        DesktopLyricsPolicy::Inputs inputs;
        bool shows;
    };
    // Takes a copy before changing it, so no case can disturb the shared starting state or another
    // case.
    auto with = [&](auto change) {
        auto i = on;
        change(i);
        return i;
    };
    // After a pause lyrics linger for 10 s, and the limit itself is already outside: 9.9 s shows,
    // 10 s does not. A pause without a date hides at once, and a lock overrides the lingering.
    const std::vector<Case> cases = {
        {"playing", on, true},
        {"disabled", with([](auto& i) { i.enabled = false; }), false},
        {"feature off", with([](auto& i) { i.featureActive = false; }), false},
        {"locked", with([](auto& i) { i.isLocked = true; }), false},
        {"no timed lyrics", with([](auto& i) { i.hasTimedLyrics = false; }), false},
        {"paused 9.9 s ago", with([&](auto& i) { i.isPlaying = false; i.pausedSince = t0 - 9.9; }), true},
        {"paused 10 s ago", with([&](auto& i) { i.isPlaying = false; i.pausedSince = t0 - 10; }), false},
        {"paused, no date", with([](auto& i) { i.isPlaying = false; }), false},
        {"locked while paused", with([&](auto& i) { i.isPlaying = false; i.isLocked = true; i.pausedSince = t0; }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopLyricsPolicy::shows(c.inputs, t0), c.shows) << c.name;
    // While playing there is no moment to wait for. After a pause at 1000 the deadline is 1010,
    // the first instant at which the rule answers no, so a check made exactly then already hides
    // the lyrics.
    EXPECT_EQ(DesktopLyricsPolicy::nextDeadline(on), std::nullopt);
    EXPECT_EQ(DesktopLyricsPolicy::nextDeadline(with([&](auto& i) { i.isPlaying = false; i.pausedSince = t0; })),
              Date{1010});
}

// The first flag is a gate: when it is false nothing shows. When it is true, lyrics show if
// exactly one of the other two is set, so the third flag reverses what the second one chose.
TEST(LockLyricsChoice, Table) {
    EXPECT_FALSE(LockLyricsChoice::showsLyrics(false, true, false));
    EXPECT_FALSE(LockLyricsChoice::showsLyrics(false, false, true));
    EXPECT_TRUE(LockLyricsChoice::showsLyrics(true, true, false));
    EXPECT_FALSE(LockLyricsChoice::showsLyrics(true, true, true));
    EXPECT_TRUE(LockLyricsChoice::showsLyrics(true, false, true));
    EXPECT_FALSE(LockLyricsChoice::showsLyrics(true, false, false));
}

TEST(LyricsCoding, RoundTripAndStrictDecoding) {
    // The sample covers a metadata tag, a file offset, a line with word timing and one without.
    // The two timed pieces "Hel" and "lo" have no space between them, so they form a single word.
    const Lyrics l = LRC::parse("[ti:T]\n[offset:100]\n[00:01.00]<00:01.00>Hel<00:01.40>lo\n[00:03.00]more words", 9);
    const nlohmann::json j = l;
    EXPECT_EQ(j["kind"], "synced");
    EXPECT_EQ(j["lines"][0]["words"][0]["text"], "Hello");
    // Goes through text and back, so the times must also survive being printed and read again.
    EXPECT_EQ(decodeLyrics(nlohmann::json::parse(j.dump())), l);
    EXPECT_EQ(decodeLyrics(nlohmann::json(Lyrics::instrumental())), Lyrics::instrumental());

    // Each entry breaks one rule: not an object, a missing field, an unknown kind, a number given
    // as text, metadata that is not text, a number out of range, or a word without an end. Nothing
    // is filled in with a default.
    const std::vector<std::string> bad = {
        R"([])",
        R"({"kind":"synced","lines":[],"metadata":{}})",
        R"({"kind":"karaoke","lines":[],"metadata":{},"fileOffset":0})",
        R"({"kind":"plain","lines":[{"text":"a","start":"0","end":0,"words":[],"wordsAreTimed":false}],"metadata":{},"fileOffset":0})",
        R"({"kind":"plain","lines":[],"metadata":{"a":1},"fileOffset":0})",
        R"({"kind":"plain","lines":[],"metadata":{},"fileOffset":1e400})",
        R"({"kind":"plain","lines":[{"text":"a","start":0,"end":0,"words":[{"text":"a","start":0}],"wordsAreTimed":false}],"metadata":{},"fileOffset":0})",
    };
    for (const std::string& s : bad) {
        // With exceptions turned off, text that cannot be parsed comes back as a discarded value.
        // The 1e400 entry ends up there, since it does not fit a double, and never reaches the
        // decoder.
        const auto parsed = nlohmann::json::parse(s, nullptr, false);
        if (parsed.is_discarded()) continue;  // not even JSON: the reader's parse fails first
        EXPECT_THROW(decodeLyrics(parsed), LyricsDecodingError) << s;
    }
}

}  // namespace lyricsshared_test
