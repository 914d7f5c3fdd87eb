/*
 * Checks the light's settings and the values worked out from them over time: style and mode texts,
 * reading and writing stored values, colours as hex text, fades between colour pairs, the pulse
 * after a beat and the colours taken from a cover. Reading repairs bad input, while writing passes
 * numbers on unchanged. Fades and pulses take the time as an argument and hold state between
 * calls, so the order of calls in those tests matters.
 */
#include "core/Glow/GlowSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/Lock/FlowGradient.h"

namespace tolvin::glowsettings_test {
namespace {

using platform::PlistValue;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Stands in for the preference store: a key absent from the map gives no value, as with a setting
// never saved. The lookup refers to the map and does not copy it.
GlowSettings read(const std::map<std::string, PlistValue>& stored) {
    return GlowSettings([&](const std::string& key) -> std::optional<PlistValue> {
        auto it = stored.find(key);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    });
}

TEST(GlowStyles, TextsOrderAndSteps) {
    struct Row {
        GlowStyle style;
        const char *raw, *shortTitle, *title;
        int index;
    };
    // The rows follow the index order, which is also the order that stepping moves through.
    const Row rows[] = {
        {GlowStyle::sides, "sides", "Sides", "Smooth lines down both sides", 0},
        {GlowStyle::corners, "corners", "Corners", "Out of the four corners", 1},
        {GlowStyle::edges, "edges", "Edges", "Light along every edge", 2},
        {GlowStyle::runner, "runner", "Runner", "A line of light running round the screen", 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.raw);
        EXPECT_STREQ(glowstyle::rawValue(r.style), r.raw);
        EXPECT_STREQ(glowstyle::shortTitle(r.style), r.shortTitle);
        EXPECT_STREQ(glowstyle::title(r.style), r.title);
        EXPECT_EQ(glowstyle::shaderIndex(r.style), r.index);
        EXPECT_EQ(glowstyle::fromRaw(r.raw), r.style);
    }
    EXPECT_EQ(glowstyle::fromRaw("Sides"), std::nullopt);
    EXPECT_EQ(glowstyle::fromRaw(""), std::nullopt);
    // Stepping stops at both ends and does not wrap: corners is 1, and 1 + 5 is held at 3, runner.
    // The largest int is tried because adding it to index 2 would overflow a plain int.
    EXPECT_EQ(glowstyle::stepped(GlowStyle::sides, -1), GlowStyle::sides);
    EXPECT_EQ(glowstyle::stepped(GlowStyle::corners, 5), GlowStyle::runner);
    EXPECT_EQ(glowstyle::stepped(GlowStyle::edges, -1), GlowStyle::corners);
    EXPECT_EQ(glowstyle::stepped(GlowStyle::edges, std::numeric_limits<int>::min()), GlowStyle::sides);
    EXPECT_EQ(glowstyle::stepped(GlowStyle::edges, std::numeric_limits<int>::max()), GlowStyle::runner);

    EXPECT_EQ(glowmode::fromRaw("calm"), GlowMode::calm);
    EXPECT_EQ(glowmode::fromRaw("beat"), GlowMode::beat);
    EXPECT_EQ(glowmode::fromRaw("Calm"), std::nullopt);
    EXPECT_STREQ(glowmode::title(GlowMode::calm), "One calm glow. It doesn't need to hear your music");
    EXPECT_STREQ(glowmode::title(GlowMode::beat), "The light reacts to every beat");
}

TEST(GlowSettingsReading, EveryStoredValueFallsBackOrClamps) {
    EXPECT_EQ(read({}), GlowSettings());
    // A lookup holding no function must not be called; it gives the defaults, just like an empty
    // store.
    EXPECT_EQ(GlowSettings(GlowSettings::Lookup{}), GlowSettings());
    const GlowSettings d;
    EXPECT_EQ(d.first, PaletteColor(1, 179 / 255.0, 71 / 255.0));
    EXPECT_EQ(d.second, PaletteColor(1, 107 / 255.0, 61 / 255.0));

    // Each check looks at the one or two fields its row is about, not at the whole settings value.
    struct Row {
        const char* name;
        std::map<std::string, PlistValue> stored;
        std::function<bool(const GlowSettings&)> holds;
    };
    // A finite number out of range is clamped, so 1.7 gives 1.0, but NaN and infinity fall back to
    // the default, 0.8 for brightness. A value of the wrong type also falls back. An integer is
    // accepted where a number is wanted, but not where a Bool is: 0 for glow.onLockScreen leaves
    // it on.
    const Row rows[] = {
        {"runner style", {{"glow.style", "runner"}}, [](auto& s) { return s.style == GlowStyle::runner; }},
        {"capitalised style", {{"glow.style", "Sides"}}, [](auto& s) { return s.style == GlowStyle::edges; }},
        {"style not text", {{"glow.style", 1}}, [](auto& s) { return s.style == GlowStyle::edges; }},
        {"calm", {{"glow.mode", "calm"}}, [](auto& s) { return s.mode == GlowMode::calm; }},
        {"capitalised mode", {{"glow.mode", "Calm"}}, [](auto& s) { return s.mode == GlowMode::beat; }},
        {"brightness above", {{"glow.brightness", 1.7}}, [](auto& s) { return s.brightness == 1.0; }},
        {"brightness below", {{"glow.brightness", -2.0}}, [](auto& s) { return s.brightness == 0.0; }},
        {"brightness infinite", {{"glow.brightness", inf}}, [](auto& s) { return s.brightness == 0.8; }},
        {"brightness NaN", {{"glow.brightness", nan}}, [](auto& s) { return s.brightness == 0.8; }},
        {"brightness as text", {{"glow.brightness", "0.5"}}, [](auto& s) { return s.brightness == 0.8; }},
        {"thickness integer", {{"glow.thickness", 1}}, [](auto& s) { return s.thickness == 1.0; }},
        {"motion in range", {{"glow.motion", 0.25}}, [](auto& s) { return s.motion == 0.25; }},
        {"motion -inf", {{"glow.motion", -inf}}, [](auto& s) { return s.motion == 0.5; }},
        {"first lower case", {{"glow.first", "#00ff80"}},
         [](auto& s) { return s.first == PaletteColor(0, 1, 128 / 255.0) && !s.useCoverColors; }},
        {"first bad", {{"glow.first", "#GG0000"}}, [](auto& s) { return s.first == GlowSettings::defaultFirst(); }},
        {"black first, default second, no choice", {{"glow.first", "#000000"}, {"glow.second", "#FF6B3D"}},
         [](auto& s) { return !s.useCoverColors; }},
        {"defaults written out, no choice", {{"glow.first", "#FFB347"}, {"glow.second", "#ff6b3d"}},
         [](auto& s) { return s.useCoverColors; }},
        {"choice stored", {{"glow.first", "#000000"}, {"glow.ownColors", true}},
         [](auto& s) { return s.useCoverColors; }},
        {"choice not a Bool", {{"glow.ownColors", 0}}, [](auto& s) { return s.useCoverColors; }},
        {"whole Mac", {{"glow.wholeMac", true}}, [](auto& s) { return s.wholeMac; }},
        {"whole Mac as text", {{"glow.wholeMac", "true"}}, [](auto& s) { return !s.wholeMac; }},
        {"lock screen off", {{"glow.onLockScreen", false}}, [](auto& s) { return !s.onLockScreen; }},
        {"lock screen as number", {{"glow.onLockScreen", 0}}, [](auto& s) { return s.onLockScreen; }},
    };
    // The key glow.ownColors holds useCoverColors itself: true means the cover's colours, despite
    // the key's text. Without a Bool there, the choice follows from the stored colours. One that
    // differs from its default, such as a black first, turns the cover's colours off, while
    // defaults written out in either letter case leave them on.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.holds(read(r.stored)));
    }
}

TEST(GlowSettingsReading, StoredFormReadsBackAndKeepsNumbersAsTheyAre) {
    GlowSettings s;
    s.style = GlowStyle::corners;
    s.mode = GlowMode::calm;
    s.brightness = 0.3;
    s.thickness = 1.4;  // written unclamped, read clamped
    s.motion = 0;
    s.first = PaletteColor(1, 0.5, 0);
    s.second = PaletteColor(0.2, 0.4, 0.6);
    s.useCoverColors = false;
    s.wholeMac = true;
    s.onLockScreen = false;
    const auto stored = s.stored();
    // The size and the loop together show that the stored keys are exactly those in Key::all, so a
    // new setting has to be added to both.
    ASSERT_EQ(stored.size(), 10u);
    for (const char* key : GlowSettings::Key::all) EXPECT_EQ(stored.count(key), 1u) << key;
    EXPECT_EQ(stored.at("glow.style"), PlistValue("corners"));
    EXPECT_EQ(stored.at("glow.mode"), PlistValue("calm"));
    EXPECT_EQ(stored.at("glow.thickness"), PlistValue(1.4));
    EXPECT_EQ(stored.at("glow.first"), PlistValue("#FF8000"));
    EXPECT_EQ(stored.at("glow.ownColors"), PlistValue(false));

    // The stored form goes into the map type that read takes, so the values pass through the same
    // reading path as in the tests above.
    const GlowSettings back = read({stored.begin(), stored.end()});
    EXPECT_EQ(back.style, GlowStyle::corners);
    EXPECT_EQ(back.mode, GlowMode::calm);
    EXPECT_EQ(back.brightness, 0.3);
    EXPECT_EQ(back.thickness, 1.0);
    // Colours are compared as hex because the text keeps only 8 bits a channel: 0.5 * 255 = 127.5
    // is written as 80, which is 128, and reads back as 128 / 255, not 0.5.
    EXPECT_EQ(back.first.hex(), "#FF8000");
    EXPECT_EQ(back.second.hex(), s.second.hex());
    EXPECT_FALSE(back.useCoverColors);
    EXPECT_TRUE(back.wholeMac);
    EXPECT_FALSE(back.onLockScreen);
}

TEST(GlowHex, TextAndParse) {
    const PaletteColor first = GlowSettings::defaultFirst();
    struct Row {
        const char* text;
        std::optional<PaletteColor> colour;
    };
    // One # is optional, and exactly six hex digits must follow. In the row with \xC3\xA9 one
    // letter takes two bytes, so the text has the right length in bytes and still must fail. Its
    // literal is split because the escape would otherwise take the 47 as more hex digits. The row
    // with + has six characters too, but a sign is not a digit.
    const Row rows[] = {
        {"#FFB347", first},
        {"ffb347", first},
        {"#ffb347", first},
        {"  #FFB347\t", first},
        {"\xC2\xA0#FFB347\xE3\x80\x80", first},  // no-break and ideographic spaces
        {"##FFB347", std::nullopt},
        {"#FFB34", std::nullopt},
        {"#FFB3470", std::nullopt},
        {"#FFB34G", std::nullopt},
        {"#FFB347\n", std::nullopt},  // line breaks are not trimmed
        {"#FF\xC3\xA9""47", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"+FFB34", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(PaletteColor::fromHex(r.text), r.colour);
    }
    EXPECT_EQ(PaletteColor(1, 0.5, 0).hex(), "#FF8000");
    EXPECT_EQ(PaletteColor(0, 0, 0).hex(), "#000000");
    PaletteColor raw;  // channels outside 0...1 as a caller may set them
    // Writing the text clamps each channel: 1.2 gives FF, -0.1 gives 00, and 0.25 * 255 = 63.75
    // rounds to 64, which is 40 in hex.
    raw.r = 1.2, raw.g = -0.1, raw.b = 0.25;
    EXPECT_EQ(raw.hex(), "#FF0040");
    // NaN is written as 00, while the infinities clamp to the end they lie at.
    raw.r = nan, raw.g = inf, raw.b = -inf;
    EXPECT_EQ(raw.hex(), "#00FF00");
}

TEST(GlowColourFades, EasesFromTheShownPairAndClears) {
    const GlowColourPair black{PaletteColor(0, 0, 0), PaletteColor(0, 0, 0)};
    const GlowColourPair white{PaletteColor(1, 1, 1), PaletteColor(1, 1, 1)};
    GlowColourFade none;
    // With no pair to fade from, the fade counts as finished at once and the target colours come
    // back unchanged.
    none.start(std::nullopt, 5);
    EXPECT_FALSE(none.isRunning(5));
    EXPECT_EQ(none.progress(5), 1);
    EXPECT_EQ(none.colours(white, 5), white);

    GlowColourFade fade;
    fade.start(black, 10);
    struct Row {
        double t, progress;
    };
    // The fade takes one second and eases at both ends: 4 * x^3 up to the middle, so 0.25 gives
    // 0.0625, then its mirror image, so 0.75 gives 0.9375. Times before the start give 0.
    for (Row r : {Row{9, 0}, Row{10, 0}, Row{10.25, 4 * 0.25 * 0.25 * 0.25}, Row{10.5, 0.5}, Row{10.75, 1 - 0.125 / 2},
                  Row{11, 1}, Row{12, 1}}) {
        SCOPED_TRACE(r.t);
        EXPECT_NEAR(fade.progress(r.t), r.progress, 1e-12);
    }
    // Asking for the progress at 11 and 12 above did not end the fade; it still runs when asked
    // about 10.5.
    EXPECT_TRUE(fade.isRunning(10.5));
    const auto mid = fade.colours(white, 10.5);
    EXPECT_DOUBLE_EQ(mid.first.r, 0.5);
    EXPECT_DOUBLE_EQ(mid.second.b, 0.5);
    EXPECT_TRUE(fade.from().has_value());
    // Asking for the colours at the end drops the stored pair and start time. From then on the
    // fade isn't running, even for 10.5, a time inside it, so the checks on a running fade have to
    // come first.
    EXPECT_EQ(fade.colours(white, 11), white);
    EXPECT_FALSE(fade.from().has_value());
    EXPECT_FALSE(fade.startedAt().has_value());
    EXPECT_FALSE(fade.isRunning(10.5));
}

TEST(GlowEnvelopes, PulsePresenceIdleAndBreath) {
    // The decay shortens from 0.42 s to 0.18 s as the argument goes from 0 to 1, and values
    // outside that range are clamped.
    EXPECT_DOUBLE_EQ(GlowEnvelope(0).decay, 0.42);
    EXPECT_DOUBLE_EQ(GlowEnvelope(1).decay, 0.18);
    EXPECT_DOUBLE_EQ(GlowEnvelope(2).decay, 0.18);
    EXPECT_DOUBLE_EQ(GlowEnvelope(-1).decay, 0.42);

    GlowEnvelope e(0.5);
    EXPECT_EQ(e.diduv(1), 0);
    EXPECT_EQ(e.presence(1), 0);
    EXPECT_TRUE(e.isIdle(1));

    // The pulse starts at the beat's strength and falls to 1/e of it after one decay; before the
    // beat it is 0. Presence is counted from the last sound and fades to 0 over 1.2 s, so it is
    // half gone at 10.6. Idle begins only after 3 s, at 13.
    e.beat(10, 1);
    EXPECT_DOUBLE_EQ(e.diduv(10), 1.0);
    EXPECT_NEAR(e.diduv(10 + e.decay), std::exp(-1), 1e-12);
    EXPECT_EQ(e.diduv(9.9), 0);
    EXPECT_EQ(e.presence(10), 1);
    EXPECT_NEAR(e.presence(10.6), 0.5, 1e-12);
    EXPECT_EQ(e.presence(11.2), 0);
    EXPECT_FALSE(e.isIdle(12.9));
    EXPECT_TRUE(e.isIdle(13));
    e.beat(9, -3);  // an earlier beat keeps the later sound
    // Strengths from 0 to 1 map to 0.6 to 1.0, so even the weakest beat shows: -3 is clamped to 0
    // and gives 0.6, and 0.5 gives 0.8.
    EXPECT_EQ(e.lastBeatStrength(), 0.6);
    EXPECT_EQ(e.lastSound(), 10);
    e.beat(11, 0.5);
    EXPECT_DOUBLE_EQ(e.lastBeatStrength(), 0.8);

    GlowEnvelope level(0.5);
    // The level rises fast and falls slowly: a rise covers half the distance, 0 to 0.4 towards
    // 0.8, and a fall only 8 percent, 0.4 to 0.368.
    level.sound(1, 0.8, true);
    EXPECT_DOUBLE_EQ(level.smoothedLevel(), 0.4);
    level.sound(2, nan, true);  // counts as 0
    EXPECT_DOUBLE_EQ(level.smoothedLevel(), 0.4 - 0.08 * 0.4);
    EXPECT_EQ(level.lastSound(), 2);
    // With false the level of 1 is ignored: the smoothed value falls as if towards 0, and the time
    // of the last sound stays at 2.
    level.sound(3, 1, false);
    EXPECT_DOUBLE_EQ(level.smoothedLevel(), (0.4 - 0.08 * 0.4) * 0.92);
    EXPECT_EQ(level.lastSound(), 2);
    level.sound(4, 7, true);
    EXPECT_LE(level.smoothedLevel(), 1);

    // The breath is a sine between 0.55 and 1 around 0.775. Its period is 7 s at 0 and 4 s at 1,
    // so a quarter of 7 s is the peak and three quarters of 4 s the lowest point. The second
    // argument is clamped: 3 acts as 1 and -1 as 0.
    EXPECT_DOUBLE_EQ(GlowEnvelope::breath(0, 0), 0.775);
    EXPECT_DOUBLE_EQ(GlowEnvelope::breath(7.0 / 4, 0), 1.0);
    EXPECT_DOUBLE_EQ(GlowEnvelope::breath(3 * 4.0 / 4, 3), 0.55);
    EXPECT_DOUBLE_EQ(GlowEnvelope::breath(7.0 / 4, -1), 1.0);
}

TEST(GlowCoverColours, ColourlessCoversGivePaleTintsAndVividOnesTheirOwn) {
    const GlowSettings user = [] {
        GlowSettings s;
        s.useCoverColors = false;
        s.first = PaletteColor(0, 0, 1);
        return s;
    }();
    // With the cover's colours off, the user's pair is returned and no cover is needed.
    EXPECT_EQ(user.colors(std::nullopt).first, PaletteColor(0, 0, 1));

    const PaletteColor grey(0.5, 0.5, 0.5), red(0.9, 0.1, 0.1), blue(0.1, 0.2, 0.9);
    const CoverPalette greyCover(grey, grey, grey, PaletteColor::white, 21, 0);
    const CoverPalette vivid(grey, red, blue, PaletteColor::white, 21, 0);

    // A grey cover has no hue to use, so the pair is two near-white tints told apart by lightness
    // alone, 0.97 and 0.78.
    const auto pale = GlowSettings::songColors(greyCover);
    EXPECT_NEAR(FlowGradient::Lab(pale.first).L, 0.97, 1e-6);
    EXPECT_NEAR(FlowGradient::Lab(pale.second).L, 0.78, 1e-6);
    EXPECT_LT(FlowGradient::Lab(pale.first).chroma(), 0.0005);

    const auto own = GlowSettings::songColors(vivid);
    EXPECT_EQ(own.first, red);
    EXPECT_EQ(own.second, blue);

    // A faintly coloured accent: a mix between the pale tint and the colour itself.
    const FlowGradient::Lab faintLab(0.6, 0.06 / std::sqrt(2.0), 0.06 / std::sqrt(2.0));
    const PaletteColor faint = faintLab.colour();
    const auto mixed = GlowSettings::songColors(CoverPalette(grey, faint, faint, PaletteColor::white, 21, 0));
    const double L = FlowGradient::Lab(mixed.first).L;
    EXPECT_GT(L, 0.6);
    EXPECT_LT(L, 0.97);

    GlowSettings cover;
    // Without a cover the neutral palette takes its place, so there is always a pair to show.
    EXPECT_EQ(cover.colors(std::nullopt), GlowSettings::songColors(CoverPalette::neutral()));
    EXPECT_EQ(cover.colors(vivid), own);
}

}  // namespace
}  // namespace tolvin::glowsettings_test
