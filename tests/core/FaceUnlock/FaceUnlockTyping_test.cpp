/*
 * Checks how a password becomes a list of keystrokes and how its bytes are kept out of logs and
 * wiped after use. A secret is made from valid, non-empty UTF-8 and is shared through a pointer,
 * so one wipe reaches every holder. The plan turns it into steps, one for each visible character,
 * framed by a field clearing and a return key. The tests read the buffer through a probe to see
 * that the wipe happens in place.
 */
#include "core/FaceUnlock/FaceUnlockTyping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/UnlockSecretProbe.h"

namespace tolvin::face_unlock_typing_test {
namespace {

using S = KeystrokeStep;

std::shared_ptr<UnlockSecret> secret(std::string_view text) { return UnlockSecret::make(text); }

// Six steps are fixed: nudge, pause, clear and pause before the text, a longer pause and return
// after it. Each character adds two, itself and a short pause, so one character makes 8.
TEST(KeystrokePlan, OneCharacterGivesEightSteps) {
    const auto s = secret("x");
    EXPECT_EQ(KeystrokePlan::steps(*s), (std::vector<S>{S::nudge(), S::pause(0.12), S::clearField(), S::pause(0.08),
                                                         S::characterStep("x"), S::pause(0.012), S::pause(0.06),
                                                         S::returnKey()}));
}

TEST(KeystrokePlan, EveryGraphemeClusterIsOneStep) {
    // Characters are counted as a reader sees them, not as bytes or code points. The family emoji
    // is five code points but one cluster, so its plan has 2 * 1 + 6 = 8 steps.
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<std::string_view> characters;
    } cases[] = {
        {"ascii", "abc", {"a", "b", "c"}},
        {"emoji with a skin tone", "a\U0001F44D\U0001F3FD!", {"a", "\U0001F44D\U0001F3FD", "!"}},
        {"family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {"\U0001F468\u200D\U0001F469\u200D\U0001F467"}},
        {"combining accent", "e\u0301t\u00e9", {"e\u0301", "t", "\u00e9"}},
        {"a CR LF pair", "a\r\nb", {"a", "\r\n", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = secret(c.text);
        const auto plan = KeystrokePlan::steps(*s);
        ASSERT_EQ(plan.size(), 2 * c.characters.size() + 6);
        // These are views and own no text, so the plan and the secret must outlive them.
        std::vector<std::string_view> typed;
        for (const auto& step : plan)
            if (step.kind == S::Kind::character) typed.push_back(step.character);
        EXPECT_EQ(typed, c.characters);
        EXPECT_EQ(KeystrokePlan::typedText(plan).view(), c.text);
    }
}

TEST(KeystrokeStep, DescriptionsNeverShowTheCharacter) {
    struct Case {
        S step;
        const char* text;
    } cases[] = {
        {S::characterStep("p"), "key"}, {S::characterStep("\U0001F44D"), "key"}, {S::pause(0.12), "pause(0.12)"},
        {S::pause(0.012), "pause(0.012)"}, {S::nudge(), "nudge"},           {S::clearField(), "clear"},
        {S::returnKey(), "return"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        out << c.step;
        EXPECT_EQ(out.str(), c.text);
    }
    // The mask is three bullets for a secret of seven characters, so the output does not give away
    // its length.
    std::ostringstream out;
    out << *secret("hunter2");
    EXPECT_EQ(out.str(), "UnlockSecret(\u2022\u2022\u2022)");
}

TEST(UnlockSecret, RefusesEmptyAndBadBytes) {
    EXPECT_FALSE(UnlockSecret::make(std::string_view()));
    EXPECT_FALSE(UnlockSecret::make(std::string_view("pass\xff")));
    // C0 AF is an overlong form of the slash, and E2 82 is a three-byte character cut short. Both
    // are invalid UTF-8 and must be refused before anything tries to split them into characters.
    const std::uint8_t overlong[] = {0xC0, 0xAF};
    const std::uint8_t lone[] = {'a', 0xE2, 0x82};
    EXPECT_FALSE(UnlockSecret::make(overlong, sizeof overlong));
    EXPECT_FALSE(UnlockSecret::make(lone, sizeof lone));
    EXPECT_FALSE(UnlockSecret::make(lone, 0));
    const std::uint8_t ok[] = {'p', 0xC3, 0xA9};
    const auto s = UnlockSecret::make(ok, sizeof ok);
    ASSERT_TRUE(s);
    EXPECT_TRUE(std::ranges::equal(s->bytes(), ok));
    EXPECT_TRUE(std::ranges::equal(s->utf8Data().view(), std::string_view("p\u00e9")));
    // The callback sees bytes, not characters: p and the two bytes of the accented e make three
    // stars.
    EXPECT_EQ(s->withText([](std::string_view t) { return std::string(t.size(), '*'); }), "***");
}

TEST(UnlockSecret, WipeZeroesTheSharedBufferInPlace) {
    const auto s = secret("correct horse");
    const auto holder = s;  // holders share the one buffer
    // Taken before the wipe and read after it. This works because wiping overwrites the buffer and
    // keeps it allocated while the secret lives.
    const auto storage = UnlockSecretProbe::storage(*s);
    ASSERT_EQ(storage.size(), 13u);
    EXPECT_EQ(storage[0], 'c');
    holder->wipe();
    EXPECT_TRUE(s->isEmpty());
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(s->withText([](std::string_view t) { return t.size(); }), 0u);
    // A wiped secret gives no steps at all, not even the clearing and the return key, so nothing
    // is submitted with an empty field.
    EXPECT_TRUE(KeystrokePlan::steps(*s).empty());
    EXPECT_TRUE(s->utf8Data().empty());
    s->wipe();  // again: nothing more to do
    EXPECT_TRUE(s->isEmpty());
}

TEST(SecretBytes, MovingLeavesNothingBehindAndWipeEmpties) {
    platform::security::SecretBytes a(reinterpret_cast<const std::uint8_t*>("key"), 3);
    platform::security::SecretBytes b = std::move(a);
    // Reading the moved-from object is intended. This type promises to be empty after a move,
    // which C++ does not promise for types in general.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.view(), "key");
    b.wipe();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.view(), "");
}

}  // namespace
}  // namespace tolvin::face_unlock_typing_test
