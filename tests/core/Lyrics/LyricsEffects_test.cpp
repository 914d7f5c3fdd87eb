/*
 * Checks how the lyrics effects settings are read from and written to JSON bytes, and how the
 * frame glow is shaped and turned into shader values. The JSON tests pass text through decode and
 * encode and compare whole settings values, so each expectation names its members by position:
 * frame glow, backdrop, glass, moving blur. The glow tests call the envelope directly with plain
 * numbers. No test depends on another having run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Lyrics/LyricsEffects.h"

namespace lyricseffects_test {

using namespace tolvin;

namespace {
LyricsEffectsSettings decode(const std::string& s) {
    return LyricsEffectsSettings(std::vector<std::uint8_t>(s.begin(), s.end()));
}
std::string encode(const LyricsEffectsSettings& s) {
    // Kept in a local so that both iterators come from the same buffer.
    auto d = s.data();
    return {d->begin(), d->end()};
}
}  // namespace

TEST(LyricsEffectsJSON, DefaultsForMissingOrUnreadableData) {
    const LyricsEffectsSettings d;
    EXPECT_FALSE(d.frameGlow);
    EXPECT_EQ(d.desktopBackdrop, std::nullopt);
    EXPECT_FALSE(d.glass);
    EXPECT_TRUE(d.movingBlur);
    EXPECT_EQ(LyricsEffectsSettings(std::nullopt), d);
    for (const char* text : {"", "{}", "[]", "nope", "{\"frameGlow\":", "\"frameGlow\"", "\xc3\x28"})
        EXPECT_EQ(decode(text), d) << text;
}

TEST(LyricsEffectsJSON, MembersFallBackOneByOne) {
    struct Case {
        const char* json;
        LyricsEffectsSettings want;
    };
    // A value of the wrong type leaves its member at the default, so movingBlur 0 still reads as
    // true. Glass is stored under glassPool, and a key named glass is ignored. The exact string
    // "glass" means no backdrop is chosen, "BLACK" still finds black, and an unknown string, even
    // "Glass", becomes cover.
    const std::vector<Case> cases = {
        {R"({"movingBlur":0})", {false, std::nullopt, false, true}},
        {R"({"movingBlur":false})", {false, std::nullopt, false, false}},
        {R"({"frameGlow":true,"glassPool":"yes"})", {true, std::nullopt, false, true}},
        {R"({"glassPool":true,"glass":false})", {false, std::nullopt, true, true}},
        {R"({"desktopBackdrop":"glass"})", {false, std::nullopt, false, true}},
        {R"({"desktopBackdrop":"Glass"})", {false, LyricsBackdrop::cover, false, true}},
        {R"({"desktopBackdrop":"BLACK"})", {false, LyricsBackdrop::black, false, true}},
        {R"({"desktopBackdrop":"white"})", {false, LyricsBackdrop::white, false, true}},
        {R"({"desktopBackdrop":"night"})", {false, LyricsBackdrop::cover, false, true}},
        {R"({"desktopBackdrop":2})", {false, std::nullopt, false, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.json), c.want) << c.json;
}

TEST(LyricsEffectsJSON, OneUnreadableMemberCostsOnlyItself) {
    // The three members that must survive all differ from their defaults, so a reader that dropped
    // the whole record would fail here. Glass is false because it is either damaged or absent in
    // each text.
    const LyricsEffectsSettings want(true, LyricsBackdrop::white, false, false);
    for (const std::string& bad : std::vector<std::string>{"1e400", "-1e400", R"("\ud800")", "\"\xff\"", "[true,1e400]", R"({"a":"\udfff"})"}) {
        for (const std::string& member : std::vector<std::string>{R"("glassPool":)" + bad, R"("unknownKey":)" + bad, "\"glass\xffPool\":true"}) {
            for (const std::string& text : std::vector<std::string>{
                     "{" + member + R"(,"frameGlow":true,"desktopBackdrop":"white","movingBlur":false})",
                  R"({"frameGlow":true,)" + member + R"(,"desktopBackdrop":"white","movingBlur":false})",
                  R"({"frameGlow":true,"desktopBackdrop":"white","movingBlur":false,)" + member + "}"}) {
                SCOPED_TRACE(text);
                EXPECT_EQ(decode(text), want);
            }
        }
    }
}

TEST(LyricsEffectsJSON, RoundTripsAndLeavesOutAnAbsentBackdrop) {
    const LyricsEffectsSettings none(true, std::nullopt, true, false);
    // Keys come out in alphabetical order without spaces, and a backdrop of nullopt writes no key
    // at all rather than null.
    EXPECT_EQ(encode(none), R"({"frameGlow":true,"glassPool":true,"movingBlur":false})");
    EXPECT_EQ(decode(encode(none)), none);
    for (LyricsBackdrop b : lyrics_backdrop::allCases()) {
        const LyricsEffectsSettings s(false, b, false, true);
        EXPECT_EQ(decode(encode(s)), s);
    }
}

TEST(LyricsEffects, FrameGlowShowsOnlyOffTheWhiteBackdrop) {
    const LyricsEffectsSettings on(true, std::nullopt, false, true);
    EXPECT_FALSE(on.showsFrameGlow(LyricsBackdrop::white));
    EXPECT_TRUE(on.showsFrameGlow(LyricsBackdrop::cover));
    EXPECT_TRUE(on.showsFrameGlow(LyricsBackdrop::black));
    EXPECT_FALSE(LyricsEffectsSettings().showsFrameGlow(LyricsBackdrop::cover));
}

TEST(LyricsEffects, FrameGlowEnvelopeBreathesAndSwells) {
    struct Case {
        double kick, time;
        bool motion;
        double width, brightness;
    };
    // With motion, brightness breathes from 0.7 at time 0 to 1.0 at time 3 and is back at 0.7 by
    // time 6. A kick is held to 0 to 1, so 2 gives the full swell of 1.35 and 0.5 gives 1.175,
    // while -1 and NaN count as no kick. Without motion the width stays 1 and brightness is 0.8
    // even at a full kick.
    const std::vector<Case> cases = {
        {0, 0, true, 1, 0.7},      {0, 3, true, 1, 1.0},  {2, 3, true, 1.35, 1.35},
        {1, 0, false, 1, 0.8},     {0.5, 3, true, 1.175, 1.175}, {-1, 6, true, 1, 0.7},
        {NAN, 3, true, 1, 1.0},
    };
    for (const auto& c : cases) {
        const FrameGlowShape s = FrameGlowEnvelope::shape(c.kick, c.time, c.motion);
        EXPECT_NEAR(s.width, c.width, 1e-12) << c.kick << " " << c.time;
        EXPECT_NEAR(s.brightness, c.brightness, 1e-12) << c.kick << " " << c.time;
    }
    const auto calm = FrameGlowEnvelope::shaderValues({1.0, 0.7}, 0.72);
    EXPECT_NEAR(calm.energy, 5.0 / 12, 1e-12);
    EXPECT_NEAR(calm.brightness, 0.7 * 0.72 / (0.35 + 0.65 * 5.0 / 12), 1e-12);
    // At energy 1 the divisor 0.35 + 0.65 * energy is 1, so brightness is plainly 1.35 * 0.72 =
    // 0.972.
    const auto kicked = FrameGlowEnvelope::shaderValues({1.35, 1.35}, 0.72);
    EXPECT_EQ(kicked.energy, 1);
    EXPECT_NEAR(kicked.brightness, 1.35 * 0.72, 1e-12);
}

}  // namespace lyricseffects_test
