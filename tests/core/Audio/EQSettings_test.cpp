/*
 * Pins down the equalizer's value types: the ten-band layout with its clamping, the built-in
 * presets, and the settings that combine a preset ID, custom gains and a preamp. Settings are
 * built from a lookup callback, which read() backs with a map, so entries of the wrong type or
 * range can be fed in without a real store. The round-trip test passes the result of stored() back
 * through that same callback. Gains and preamp share one range, -12 to 12, and a value that is not
 * finite becomes 0.
 */
#include "core/Audio/EQSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace tolvin::eqsettings_test {
namespace {

using platform::PlistArray;
using platform::PlistValue;

// NaN compares false with both limits, so a plain range clamp would let it through. The tests use
// it to show that it is caught separately.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The lambda refers to the caller's map, often a temporary that dies at the end of the statement,
// so the lookups have to happen during construction. A missing key gives nullopt, which is
// distinct from a stored value of the wrong type.
EQSettings read(const std::map<std::string, PlistValue>& stored) {
    return EQSettings([&](const std::string& key) -> std::optional<PlistValue> {
        auto it = stored.find(key);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    });
}

TEST(EQLayout, TenBandsWithTheirKindsQsAndLabels) {
    const char* labels[] = {"32", "64", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    const double freqs[] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    ASSERT_EQ(EQLayout::bands.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const auto& band = EQLayout::bands[static_cast<std::size_t>(i)];
        EXPECT_EQ(band.frequency, freqs[i]);
        EXPECT_EQ(band.label(), labels[i]);
        const auto kind = i == 0 ? BiquadKind::lowShelf : i == 9 ? BiquadKind::highShelf : BiquadKind::peaking;
        EXPECT_EQ(band.kind, kind);
        EXPECT_EQ(band.q, i == 0 || i == 9 ? EQLayout::shelfQ : EQLayout::octaveQ);
    }
    // Compared exactly, so the constant has to be the same double as this quotient, not a
    // shortened decimal such as 0.7071.
    EXPECT_EQ(EQLayout::shelfQ, 1 / 1.4142135623730951);
    EXPECT_EQ((EQBand{1500, BiquadKind::peaking, 1}.label()), "2k");  // halves away from zero
    // Half-to-even rounding would give 62 here. 1.5 goes to 2 under either rule, so this is the
    // line that tells them apart.
    EXPECT_EQ((EQBand{62.5, BiquadKind::peaking, 1}.label()), "63");
    EXPECT_EQ((EQBand{999.4, BiquadKind::peaking, 1}.label()), "999");
}

TEST(EQLayout, ClampGivesTenFiniteGainsInRange) {
    // The six missing bands are filled with 0, and each bad value is mended in its own slot.
    EXPECT_EQ(EQLayout::clamp({3, nan, 20, -30}), (std::vector<double>{3, 0, 12, -12, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EQLayout::clamp(std::vector<double>(12, 1.5)), std::vector<double>(10, 1.5));
    EXPECT_EQ(EQLayout::clampPreamp(15), 12);
    EXPECT_EQ(EQLayout::clampPreamp(-40), -12);
    // Infinity goes to 0, not to the nearer limit of -12: the finite check comes before the range.
    EXPECT_EQ(EQLayout::clampPreamp(-std::numeric_limits<double>::infinity()), 0);
}

TEST(EQPreset, BuiltInCurvesAndLookUp) {
    const auto& all = EQPreset::builtIn();
    ASSERT_EQ(all.size(), 5u);
    const char* ids[] = {"flat", "bassBoost", "vocal", "treble", "loudness"};
    const char* names[] = {"Flat", "Bass Boost", "Vocal", "Treble", "Loudness"};
    const double preamps[] = {0, -6, -4, -6, -4.5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(all[static_cast<std::size_t>(i)].id, ids[i]);
        EXPECT_EQ(all[static_cast<std::size_t>(i)].name, names[i]);
        EXPECT_EQ(all[static_cast<std::size_t>(i)].preamp, preamps[i]);
        EXPECT_EQ(EQPreset::builtIn(ids[i]), all[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(EQPreset::vocal.gains, (std::vector<double>{-2, -2, -1, 0, 1.5, 3, 3.5, 2, 0, -1}));
    EXPECT_EQ(EQPreset::loudness.gains, (std::vector<double>{5, 4, 2, 0, -1, -1.5, -1, 0.5, 3, 4.5}));
    EXPECT_FALSE(EQPreset::builtIn("custom"));
    // Look-up goes by ID and is case-sensitive, so the display name "Flat" finds nothing although
    // "flat" does.
    EXPECT_FALSE(EQPreset::builtIn("Flat"));
    const EQPreset odd("x", "X", {40, nan}, nan);
    EXPECT_EQ(odd.gains, (std::vector<double>{12, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(odd.preamp, 0);
}

TEST(EQSettings, ReadingStoredEntriesFallsBackPerField) {
    const auto none = read({});
    EXPECT_EQ(none, EQSettings());
    EXPECT_EQ(none.presetID, "flat");
    EXPECT_TRUE(none.isFlat());
    EXPECT_EQ(none.presetName(), "Flat");

    const auto custom = read({{"equalizer.preset", "custom"}});
    EXPECT_TRUE(custom.isCustom());
    EXPECT_EQ(custom.gains(), EQLayout::flat);

    // A display name, or a value that is not a string, falls back to the flat preset.
    EXPECT_EQ(read({{"equalizer.preset", "Bass Boost"}}).presetID, "flat");
    EXPECT_EQ(read({{"equalizer.preset", 3}}).presetID, "flat");
    EXPECT_EQ(read({{"equalizer.preset", "vocal"}}).presetID, "vocal");

    // A bad element costs only its own slot: "loud" becomes 0 and the 20 after it stays in the
    // third band. Integers and reals are both accepted.
    const auto gains = read({{"equalizer.customGains", PlistArray{3.0, "loud", 20, -30.0}}});
    EXPECT_EQ(gains.customGains, (std::vector<double>{3, 0, 12, -12, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(read({{"equalizer.customGains", PlistArray(12, 2.0)}}).customGains, std::vector<double>(10, 2.0));
    EXPECT_EQ(read({{"equalizer.customGains", "3,4"}}).customGains, EQLayout::flat);

    EXPECT_EQ(read({{"equalizer.preamp", 15.0}}).preamp, 12);
    EXPECT_EQ(read({{"equalizer.preamp", -40}}).preamp, -12);
    // Text is not parsed as a number, while the integer -40 above is read and clamped.
    EXPECT_EQ(read({{"equalizer.preamp", "-3"}}).preamp, 0);
    EXPECT_EQ(read({{"equalizer.preamp", nan}}).preamp, 0);
}

TEST(EQSettings, StoredFormRoundTrips) {
    EQSettings s;
    s.select(EQPreset::treble);
    s.setGain(2.5, 3);
    // Set last because select() brings in the preset's own preamp and would replace this one.
    s.setPreamp(-7.25);
    const auto stored = s.stored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.at("equalizer.preset"), PlistValue("custom"));
    EXPECT_EQ(stored.at("equalizer.preamp"), PlistValue(-7.25));
    PlistArray expected;
    for (double g : {0.0, 0.0, 0.0, 2.5, 0.0, 0.5, 2.0, 3.5, 5.0, 6.0}) expected.emplace_back(g);
    EXPECT_EQ(stored.at("equalizer.customGains"), PlistValue(expected));  // reals, not integers
    EXPECT_EQ(read(stored), s);
    EXPECT_EQ(std::vector<std::string>(EQSettings::Key::all.begin(), EQSettings::Key::all.end()),
              (std::vector<std::string>{"equalizer.preset", "equalizer.customGains", "equalizer.preamp"}));
}

TEST(EQSettings, EditingBandsAndSelectingPresets) {
    EQSettings s;
    s.select(EQPreset::bassBoost);
    const auto before = s;
    // Valid bands are 0 to 9. An edit outside them is ignored whole, so it does not switch the
    // settings to custom either.
    s.setGain(4, 10);
    s.setGain(4, -1);
    EXPECT_EQ(s, before);
    EXPECT_EQ(s.presetName(), "Bass Boost");

    // The first edit of a preset copies its curve into the custom gains and then changes one band;
    // the preamp stays as the preset set it.
    s.setGain(0, 0);
    EXPECT_EQ(s.customGains, (std::vector<double>{0, 5, 4, 2.5, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.preamp, -6);
    EXPECT_EQ(s.presetName(), "Custom");

    s.setGain(30, 2);
    EXPECT_EQ(s.customGains[2], 12);
    s.setGain(nan, 3);
    EXPECT_EQ(s.customGains[3], 0);

    const auto edited = s.customGains;
    // Selecting a preset leaves the custom gains stored but unused. The next edit overwrites them
    // with the vocal curve, here with band 9 changed from -1 to 1.
    s.select(EQPreset::vocal);
    EXPECT_EQ(s.customGains, edited);
    EXPECT_EQ(s.gains(), EQPreset::vocal.gains);
    s.setGain(1, 9);
    auto expected = EQPreset::vocal.gains;
    expected[9] = 1;
    EXPECT_EQ(s.customGains, expected);

    EQSettings unknown;
    unknown.presetID = "gone";
    EXPECT_EQ(unknown.gains(), EQLayout::flat);
    EXPECT_EQ(unknown.presetName(), "Flat");
}

TEST(EQSettings, FlatnessIsWithinFiveHundredthsOfADecibel) {
    EQSettings s;
    s.presetID = "custom";
    s.customGains = {0.04, -0.04, 0.04, -0.04, 0.04, -0.04, 0.04, -0.04, 0.04, -0.04};
    s.preamp = 0.04;
    EXPECT_TRUE(s.isFlat());
    // The limit itself already counts as not flat: 0.04 passes and 0.05 does not.
    s.customGains[5] = 0.05;
    EXPECT_FALSE(s.isFlat());
    // Put back to 0 so that only the preamp can make the next check fail.
    s.customGains[5] = 0;
    s.preamp = -0.05;
    EXPECT_FALSE(s.isFlat());
}

}  // namespace
}  // namespace tolvin
