/*
 * Checks how typed text is turned into a setup step, a tour stop or a place in either, and what
 * the tour then says. Two kinds of lookup sit side by side: the ...Named functions forgive case
 * and outer blanks and accept numbers, while the ...FromRawValue functions want the exact raw
 * value. Typed numbers count from 1, whereas index() counts from 0. Text that fits nothing gives
 * an empty optional.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/FirstRun/OnboardingStep.h"
#include "core/FirstRun/Tour.h"

namespace tolvin::first_run_names_test {
namespace {

using OS = OnboardingStep;
using TS = TourStep;

// Spaces and tabs around the text are dropped, but a line feed is not, so "perm\n" names nothing.
// A plus sign and leading zeros are allowed: "+3" and "0003" both mean the third step, look.
// Numbers outside 1 to 4 give nothing.
TEST(OnboardingStep, NamesNumbersAndNothing) {
    const struct {
        const char* text;
        std::optional<OS> expected;
    } cases[] = {
        {" perm", OS::permissions}, {"LYRICS", OS::look},  {"+3", OS::look},   {"4", OS::done},
        {"\thello\t", OS::welcome}, {"Finish", OS::done},  {"-1", {}},        {"0", {}},
        {"5", {}},                  {"", {}},              {"   ", {}},       {"perm\n", {}},
        {"+", {}},                  {"3.0", {}},           {"permissions", OS::permissions},
        {"99999999999999999999", {}},  // beyond 64 bits: not a number, not a name
        {"0003", OS::look},
    };
    for (const auto& c : cases) {
        // The added quotes make blank and empty inputs visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(onboardingStepNamed(c.text), c.expected);
    }
}

TEST(OnboardingStep, OrderAndRawValues) {
    for (OS s : allOnboardingSteps) {
        SCOPED_TRACE(std::string(rawValue(s)));
        EXPECT_EQ(onboardingStepFromRawValue(rawValue(s)), s);
        // Ties index() to the position in the list, so reordering one without the other fails
        // here.
        EXPECT_EQ(allOnboardingSteps[static_cast<std::size_t>(index(s))], s);
    }
    EXPECT_EQ(next(OS::welcome), OS::permissions);
    EXPECT_EQ(previous(OS::done), OS::look);
    // Both ends stop with an empty optional; the order does not wrap around.
    EXPECT_EQ(next(OS::done), std::nullopt);
    EXPECT_EQ(previous(OS::welcome), std::nullopt);
    EXPECT_EQ(onboardingStepFromRawValue("Welcome"), std::nullopt);  // raw values are exact
}

// Aliases lead to the same stops, such as "camera" to notch and "karaoke" to lyrics. Blanks inside
// a name are not merged, so "lock  screen" with two spaces fails. The two long numbers are the
// lowest signed 64-bit value and one past the highest: parsing must refuse them without
// overflowing, for instance by subtracting 1 before checking the range.
TEST(TourStep, NamesNumbersAndAliases) {
    const struct {
        const char* text;
        std::optional<TS> expected;
    } cases[] = {
        {" Lock Screen ", TS::lockScreen}, {"3", TS::lockScreen}, {"+2", TS::island},   {"0", {}},
        {"6", {}},                         {"-1", {}},            {"PREFERENCES", TS::settings},
        {"Preferences", TS::settings},     {"lock-screen", TS::lockScreen},          {"camera", TS::notch},
        {"now-playing", TS::island},       {"karaoke", TS::lyrics}, {"menu-bar", TS::settings},
        {"", {}},                          {"lock  screen", {}},  {"-9223372036854775808", {}},
        {"9223372036854775808", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(tourStepNamed(c.text), c.expected);
    }
}

TEST(TourStep, StopsInOrder) {
    const char* progresses[] = {"1 of 5", "2 of 5", "3 of 5", "4 of 5", "5 of 5"};
    for (TS s : allTourSteps) {
        SCOPED_TRACE(std::string(rawValue(s)));
        EXPECT_EQ(tourStepFromRawValue(rawValue(s)), s);
        // index() starts at 0 and the label at 1: lyrics has index 3 and reads "4 of 5".
        EXPECT_EQ(progress(s), progresses[index(s)]);
        EXPECT_EQ(isLast(s), s == TS::settings);
    }
    EXPECT_EQ(progress(TS::lyrics), "4 of 5");
    EXPECT_EQ(previous(TS::notch), std::nullopt);
    EXPECT_EQ(next(TS::settings), std::nullopt);
    EXPECT_EQ(next(TS::lockScreen), TS::lyrics);
    // A std::string on one side makes this a comparison of characters, not of two pointers.
    EXPECT_EQ(TourStepKeys::seenKey, std::string("setup.tourSeen"));
}

// The flag says whether the lock screen player can be used. Without it, the lock screen stop
// offers a keyboard shortcut instead of locking; the notch title is the same either way.
TEST(TourStep, TextsFollowTheLockScreenPlayer) {
    EXPECT_EQ(title(TS::lockScreen, true), "Lyrics when you lock");
    EXPECT_EQ(message(TS::lockScreen, true), "Lock your computer while music plays and the words fill the screen.");
    EXPECT_EQ(title(TS::lockScreen, false), "Lyrics, full screen");
    EXPECT_EQ(message(TS::lockScreen, false),
              "Press Ctrl+Alt+Super+L while music plays and the words fill the screen.");
    EXPECT_EQ(message(TS::settings, false), "Click Vantor's icon in the tray to come back to Settings.");
    EXPECT_EQ(title(TS::notch, false), title(TS::notch, true));
}

// One numbering covers both parts: 1 to 4 are the setup steps and 5 to 9 the tour stops. "+7" is
// therefore tour stop 7 - 4 = 3, lockScreen. The largest signed 64-bit number must be refused like
// any other beyond 9.
TEST(SetupStop, NamesAnyPlace) {
    const struct {
        const char* text;
        std::optional<SetupStop> expected;
    } cases[] = {
        {"5", SetupStop::tour(TS::notch)},
        {"9", SetupStop::tour(TS::settings)},
        {"+7", SetupStop::tour(TS::lockScreen)},
        {"10", {}},
        {"1", SetupStop::welcome()},
        {"2", SetupStop::setup(OS::permissions)},
        {"welcome", SetupStop::welcome()},
        {"Lyrics", SetupStop::tour(TS::lyrics)},  // the tour's, although the setup reads it as its look
        {"style", SetupStop::setup(OS::look)},
        {"look", SetupStop::setup(OS::look)},
        {"notch", SetupStop::tour(TS::notch)},
        {"end", SetupStop::setup(OS::done)},
        {"prefs", SetupStop::tour(TS::settings)},
        {"0", {}},
        {"-5", {}},
        {"nowhere", {}},
        {"", {}},
        {"9223372036854775807", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(setupStopNamed(c.text), c.expected);
    }
}

TEST(TourOffer, WordsChangeOnceSeen) {
    EXPECT_EQ(TourOffer::message(false), "Want me to show you around? It's five quick stops.");
    EXPECT_EQ(TourOffer::button(false), "Show Me Around");
    EXPECT_EQ(TourOffer::message(true), "Want to see the tour again? It's five quick stops.");
    EXPECT_EQ(TourOffer::button(true), "Show Me Again");
}

}  // namespace
}  // namespace tolvin::first_run_names_test
