/*
 * Pins which headphone model a device gets and how that model turns. Detection takes a device
 * name, a transport and an optional known kind, and answers with a model or with none; the hint
 * read from the name is also tested alone, and the peek variant puts a symbol ahead of the title.
 * The turn tests then fix the angle as a pure function of time, and the last test fixes how the
 * stored choice between model and symbol is read. The cases are mostly tables run by one loop
 * each, and no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/Headphones/HeadphoneModel.h"

namespace tolvin::headphone_model_test {

using K = HeadphoneModelKind;
using HK = HeadphoneKind;
using T = OutputTransport;
constexpr double pi = std::numbers::pi;

// One row of the detection table. An empty `known` means the kind of the device is not known, and
// an empty `expected` means that no model is to be shown, which differs from the generic model.
struct DetectCase {
    const char* name;
    T transport;
    std::optional<HK> known;
    std::optional<K> expected;
};

// The known kind acts at two strengths. An AirPods kind settles the model before the name is read,
// so a "Living Room Speaker" known as airPodsMax is overEar. The kinds overEar and earbuds step in
// where the name yields no model: "Mystery Box" over USB gives none, but generic once it is known
// as overEar.
TEST(HeadphoneModelKind, DetectsTheModelByRuleOrder) {
    // Most name rows use USB because that transport adds nothing of its own: "Mystery Box" gives
    // no model there but generic over Bluetooth. A model in a USB row without a known kind
    // therefore comes from the name. Keep that in mind when adding rows, since a Bluetooth row
    // expecting generic cannot tell a name hint from the fallback. In the broken-byte rows a hex
    // escape runs on through following hex digits, and the "P" and "p" after it are what end it.
    const DetectCase cases[] = {
        // A known family member wins over any word of the name.
        {"Living Room Speaker", T::bluetooth, HK::airPodsMax, K::overEar},
        {"Sony WH-1000XM4", T::bluetooth, HK::airPods, K::earbuds},
        {"Kitchen", T::usb, HK::airPodsPro, K::earbudsWithTips},
        // Speaker words: no model unless the kind is known otherwise.
        {"Living Room Speaker", T::bluetooth, std::nullopt, std::nullopt},
        {"Car Audio", T::bluetooth, HK::overEar, K::generic},
        {"JBL Flip 5", T::bluetooth, HK::earbuds, K::earbudsWithTips},
        // No hint at all: the transport decides.
        {"Mystery Box", T::bluetooth, std::nullopt, K::generic},
        {"Mystery Box", T::usb, std::nullopt, std::nullopt},
        {"Mystery Box", T::builtIn, std::nullopt, std::nullopt},
        {"Mystery Box", T::usb, HK::overEar, K::generic},
        {"Mystery Box", T::usb, HK::earbuds, K::earbudsWithTips},
        {"", T::bluetooth, std::nullopt, K::generic},
        // Phrases before single words, and the rule order.
        {"Ana's AirPods Max", T::usb, std::nullopt, K::overEar},
        {"AirPods Pro 2", T::usb, std::nullopt, K::earbudsWithTips},
        {"AirPods", T::usb, std::nullopt, K::earbuds},
        {"AirPods speaker", T::usb, std::nullopt, K::earbuds},
        {"Max AirPods", T::usb, std::nullopt, K::earbuds},
        {"QuietComfort Earbuds", T::usb, std::nullopt, K::earbudsWithTips},
        {"Galaxy Buds2", T::usb, std::nullopt, K::earbudsWithTips},
        {"Earphones", T::usb, std::nullopt, K::earbudsWithTips},
        {"Sony WH-1000XM4", T::usb, std::nullopt, K::overEar},
        {"Sony WF-1000XM4", T::usb, std::nullopt, K::earbudsWithTips},
        {"Beats Fit Pro", T::usb, std::nullopt, K::earbudsWithTips},
        {"Powerbeats", T::usb, std::nullopt, K::earbudsWithTips},
        {"Generic In-Ear", T::usb, std::nullopt, K::earbudsWithTips},
        {"Bose QC35 II", T::usb, std::nullopt, K::overEar},
        {"Bose qcultra7", T::usb, std::nullopt, std::nullopt},
        {"Bose qcultra7", T::bluetooth, std::nullopt, K::generic},
        {"Momentum 4", T::usb, std::nullopt, K::overEar},
        {"Beats Studio Pro", T::usb, std::nullopt, K::overEar},
        {"Beats Studio3", T::usb, std::nullopt, K::overEar},
        {"Koss On-Ear", T::usb, std::nullopt, K::generic},
        {"Koss Over Ear", T::usb, std::nullopt, K::overEar},
        {"Koss Ear", T::usb, std::nullopt, K::earbudsWithTips},
        {"USB Headset", T::usb, std::nullopt, K::generic},
        {"Headphones (2)", T::usb, std::nullopt, K::generic},
        // Whole words only: "tv" inside a word and "ear" inside "earnest" are no hints.
        {"Tvbox", T::usb, std::nullopt, std::nullopt},
        {"Earnest", T::usb, std::nullopt, std::nullopt},
        // Folding: upper case and accents read as plain lower case.
        {"ÉCOUTEURS AIRPÓDS PRO", T::usb, std::nullopt, K::earbudsWithTips},
        {"SPÉAKER", T::bluetooth, std::nullopt, std::nullopt},
        {"HEADPHÖNES", T::usb, std::nullopt, K::generic},
        // Broken bytes are read as replacement characters, which split words.
        {"Air\xffPods", T::usb, std::nullopt, std::nullopt},
        {"Head\xc3phones\xff", T::bluetooth, std::nullopt, K::generic},
    };
    // The rows share one EXPECT line, so the trace is what shows the device name of a failing row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeadphoneModelKinds::detect(c.name, c.transport, c.known), c.expected);
    }
}

// Folding is checked by comparing two hints, so a pair stays valid even if the hint for its plain
// spelling changes.
TEST(HeadphoneModelKind, FoldedNamesGiveTheSameHints) {
    const std::pair<const char*, const char*> pairs[] = {
        {"ÀÍRPODS MÁX", "airpods max"}, {"Écouteurs Sans Fil", "ecouteurs sans fil"},
        {"Bose QC35", "bose qc35"},      {"SPEAKER", "speaker"},
    };
    for (const auto& [fancy, plain] : pairs) {
        SCOPED_TRACE(fancy);
        EXPECT_EQ(HeadphoneModelKinds::hint(fancy), HeadphoneModelKinds::hint(plain));
    }
    // The pairs above would also agree if each hint came back empty, so one concrete value is
    // pinned here.
    EXPECT_EQ(HeadphoneModelKinds::hint("SPEAKER"), HeadphoneModelKinds::Hint::speaker);
}

// A symbol that names an AirPods model beats the title, so "Sony WH-1000XM4" with "airpods.gen3"
// is earbuds. The symbol "headphones" is weaker: "Galaxy Buds" still gives earbudsWithTips, and
// generic is left for a title without a hint. Unlike detect, a speaker title ends in a model here:
// "Living Room Speaker" with "airpods" is generic.
TEST(HeadphoneModelKind, ForPeekReadsTheSymbolThenTheTitle) {
    const std::tuple<const char*, const char*, K> cases[] = {
        {"Anything", "airpods.pro", K::earbudsWithTips},
        {"Sony WH-1000XM4", "airpods.gen3", K::earbuds},
        {"Living Room Speaker", "airpods.max", K::overEar},
        // "headphones" is the first symbol of the over-ear kind.
        {"Mystery", "headphones", K::generic},
        {"Galaxy Buds", "headphones", K::earbudsWithTips},
        {"Speaker", "earbuds", K::earbudsWithTips},
        // A symbol no kind lists first: the title decides, else the generic model.
        {"Sony WH-1000XM4", "airpods", K::overEar},
        {"Living Room Speaker", "airpods", K::generic},
        {"", "", K::generic},
    };
    for (const auto& [title, symbol, expected] : cases) {
        // The title is made a std::string first because two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(title) + " / " + symbol);
        EXPECT_EQ(HeadphoneModelKinds::forPeek(title, symbol), expected);
    }
}

// A known overEar kind becomes the generic model, not the overEar one; airPodsMax is the kind that
// maps to overEar.
TEST(HeadphoneModelKind, ConvertsKnownKindsAndNamesItsCases) {
    EXPECT_EQ(HeadphoneModelKinds::from(HK::airPods), K::earbuds);
    EXPECT_EQ(HeadphoneModelKinds::from(HK::airPodsPro), K::earbudsWithTips);
    EXPECT_EQ(HeadphoneModelKinds::from(HK::airPodsMax), K::overEar);
    EXPECT_EQ(HeadphoneModelKinds::from(HK::overEar), K::generic);
    EXPECT_EQ(HeadphoneModelKinds::from(HK::earbuds), K::earbudsWithTips);
    // Walking allCases means that a case added to that list is checked without touching this test:
    // its raw value must read back to the same case and it must have at least one symbol.
    for (auto k : HeadphoneModelKinds::allCases) {
        EXPECT_EQ(HeadphoneModelKinds::fromRawValue(HeadphoneModelKinds::rawValue(k)), k);
        EXPECT_FALSE(HeadphoneModelKinds::symbols(k).empty());
    }
    EXPECT_EQ(HeadphoneModelKinds::rawValue(K::earbudsWithTips), "earbudsWithTips");
    // Raw values match exactly, so a capital letter is enough to give no case.
    EXPECT_EQ(HeadphoneModelKinds::fromRawValue("Earbuds"), std::nullopt);
    EXPECT_EQ(HeadphoneModelKinds::symbols(K::overEar), (std::vector<std::string>{"airpods.max", "airpodsmax", "headphones"}));
}

// The peek starts at -0.45, makes one full turn in 2.4 and then rests at the end angle. Times
// before the start and NaN read as the start, and infinity reads as the end. The easing is
// symmetric, so half the time (1.2) gives half the turn, while a quarter of the time (0.6) gives
// about a tenth of it.
TEST(HeadphoneTurn, AnglesAtKnownTimes) {
    const std::tuple<double, double> peek[] = {
        {0, -0.45},           {1.2, -0.45 + pi},     {2.4, -0.45 + 2 * pi}, {10, -0.45 + 2 * pi},
        {-1, -0.45},          {NAN, -0.45},          {INFINITY, -0.45 + 2 * pi}, {-INFINITY, -0.45},
        // smoothstep of a quarter: 6/1024 - 15/256 + 10/64 = 0.103515625
        {0.6, -0.45 + 2 * pi * 0.103515625},
    };
    for (const auto& [t, angle] : peek) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(HeadphoneTurn::peekAngle(t), angle, 1e-12);
    }
    // The end is inclusive: 2.4 itself is finished. NaN counts as finished too, although peekAngle
    // reads it as the start angle.
    EXPECT_FALSE(HeadphoneTurn::peekFinished(2.3999));
    EXPECT_TRUE(HeadphoneTurn::peekFinished(2.4));
    EXPECT_TRUE(HeadphoneTurn::peekFinished(NAN));

    // The loop turns evenly with a period of 9: 2.25 is a quarter turn and 13.5 is one and a half,
    // which leaves pi on top of the start angle. Negative, NaN and infinite times give the start
    // angle unchanged.
    const std::tuple<double, double, double> loop[] = {
        {13.5, 0, pi}, {13.5, -0.45, -0.45 + pi}, {0, 1, 1},   {-5, 0.3, 0.3},
        {9, 0, 0},     {2.25, 0, pi / 2},         {NAN, 2, 2}, {INFINITY, 2, 2},
        {9e15 + 4.5, 0, pi},
    };
    for (const auto& [t, start, angle] : loop) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(HeadphoneTurn::loopAngle(t, start), angle, 1e-9);
    }
}

// A stored value must match exactly to select the model; "Model", an empty text and a missing
// value each fall back to the symbol.
TEST(HeadphoneLook, ReadsStoredLooks) {
    const std::tuple<std::optional<std::string>, HeadphoneLook> cases[] = {
        {"model", HeadphoneLook::model}, {"Model", HeadphoneLook::symbol}, {"symbol", HeadphoneLook::symbol},
        {"", HeadphoneLook::symbol},     {std::nullopt, HeadphoneLook::symbol},
    };
    for (const auto& [stored, look] : cases) EXPECT_EQ(HeadphoneLooks::fromStored(stored), look);
    EXPECT_EQ(HeadphoneLooks::standard, HeadphoneLook::symbol);
    // The key is a C string, so its text is compared; EXPECT_EQ would compare the pointers.
    EXPECT_STREQ(HeadphoneLooks::key, "headphones.look");
    EXPECT_EQ(HeadphoneLooks::title(HeadphoneLook::model), "Turning model");
    EXPECT_EQ(HeadphoneLooks::title(HeadphoneLook::symbol), "Symbol");
    for (auto look : HeadphoneLooks::allCases)
        EXPECT_EQ(HeadphoneLooks::fromStored(HeadphoneLooks::rawValue(look)), look);
}

}  // namespace tolvin::headphone_model_test
