/*
 * Tests how a forecast is turned into a colour theme: a symbol code gives a condition, the points
 * and a calendar decide between day and night, and the two together select an accent colour. The
 * palette tests join these steps, while the earlier ones check each by itself. Times are fixed and
 * calendars are made for named zones, so the results don't depend on the machine's clock or zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "core/Weather/WeatherTheme.h"

namespace weather_theme_test {

using namespace tolvin;
using platform::Date;
using platform::text::Calendar;

namespace {

// The temperature of 5 is a filler, as no check here looks at it. The time must be one that
// fromISO8601 accepts, because the result is dereferenced unchecked.
ForecastPoint at(const char* iso, std::optional<std::string> symbol = std::nullopt) {
    return ForecastPoint{*Date::fromISO8601(iso), 5, std::move(symbol), std::nullopt, std::nullopt};
}

// Rounds to two decimals, so a channel with a tiny deviation still equals the literal in the
// table: 0.5600001 becomes 56 / 100.
double hundredths(double v) { return std::round(v * 100) / 100; }

}  // namespace

// Thunder takes precedence over the rain, sleet or snow named with it, and sleet without thunder
// counts as rain. The variant after the name is ignored. A known name as a mere prefix is not
// enough: "fogbank" gives no condition.
TEST(WeatherCondition, Codes) {
    struct Case {
        std::optional<std::string> code;
        std::optional<WeatherCondition> condition;
    } cases[] = {
        {"clearsky_night", WeatherCondition::clear}, {"fair_day", WeatherCondition::clear},
        {"RAIN_DAY", WeatherCondition::rain},        {"lightsleet", WeatherCondition::rain},
        {"heavyrainandthunder", WeatherCondition::thunder}, {"snowshowers_night", WeatherCondition::snow},
        {"sleetandthunder", WeatherCondition::thunder}, {"heavysnowshowersandthunder", WeatherCondition::thunder},
        {"lightrainshowers_polartwilight", WeatherCondition::rain}, {"fog", WeatherCondition::fog},
        {"cloudy", WeatherCondition::cloud},         {"partlycloudy_day", WeatherCondition::cloud},
        {"_cloudy", WeatherCondition::cloud},        {"fogbank", std::nullopt},
        {"hail", std::nullopt},                      {"", std::nullopt},
        {"___", std::nullopt},                       {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("(none)"));
        EXPECT_EQ(WeatherConditions::fromCode(c.code), c.condition);
    }
    // Raw values must lead back to their condition for each case. Unlike codes they are
    // case-sensitive, so "Clear" is refused below while the code RAIN_DAY is accepted above.
    for (auto condition : WeatherConditions::allCases)
        EXPECT_EQ(WeatherConditions::fromRawValue(WeatherConditions::rawValue(condition)), condition);
    EXPECT_EQ(WeatherConditions::fromRawValue("Clear"), std::nullopt);
    EXPECT_EQ(WeatherConditions::fromRawValue("storm"), std::nullopt);
}

// The variant on the current code decides first, then the first hour that has one. Only without
// any known variant does the clock decide: day runs from 06:00 up to but not including 20:00,
// taken from the current point's time. A code that is just "polartwilight" has no name before it
// and so carries no variant.
TEST(WeatherTheme, Daylight) {
    const auto utc = Calendar::make("en_US", "UTC");
    const auto oslo = Calendar::make("nb_NO", "Europe/Oslo");
    // In May Auckland is 12 hours ahead of UTC, so 18:30 UTC is 06:30 the next morning there and
    // counts as day, while the same moment is evening in Oslo.
    const auto auckland = Calendar::make("en_NZ", "Pacific/Auckland");
    struct Case {
        const char* name;
        WeatherNow now;
        Calendar calendar;
        bool day;
    } cases[] = {
        {"the current code's variant", {at("2024-05-21T12:00:00Z", "clearsky_night"), {}}, utc, false},
        {"the first hour with a variant", {at("2024-05-21T12:00:00Z", "cloudy"), {at("2024-05-21T13:00:00Z", "fair_night")}}, utc, false},
        {"polar twilight is night", {at("2024-05-21T12:00:00Z", "fair_polartwilight"), {}}, utc, false},
        {"polartwilight alone decides nothing", {at("2024-05-21T03:00:00Z", "polartwilight"), {at("2024-05-21T04:00:00Z", "rain_day")}}, utc, true},
        {"an unknown variant decides nothing", {at("2024-05-21T12:00:00Z", "rain_dusk"), {}}, utc, true},
        {"19:59 is day", {at("2024-05-21T19:59:00Z", "cloudy"), {at("2024-05-21T20:59:00Z")}}, utc, true},
        {"20:00 is night", {at("2024-05-21T20:00:00Z", "cloudy"), {}}, utc, false},
        {"06:00 is day", {at("2024-05-21T06:00:00Z"), {}}, utc, true},
        {"05:59 is night", {at("2024-05-21T05:59:00Z"), {}}, utc, false},
        // The hour is read in the calendar's zone: 18:30 UTC is 20:30 in Oslo in summer.
        {"Oslo summer evening", {at("2024-05-21T18:30:00Z"), {}}, oslo, false},
        {"Oslo winter afternoon", {at("2024-01-15T18:30:00Z"), {}}, oslo, true},
        {"Auckland morning", {at("2024-05-21T18:30:00Z"), {}}, auckland, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WeatherTheme::isDaylight(c.now, c.calendar), c.day);
    }
    // A moment no calendar holds has no hour: night.
    WeatherNow far{ForecastPoint{Date::fromSeconds1970(1e300), 0, std::nullopt, std::nullopt, std::nullopt}, {}};
    // The point has no symbol and there are no hours, so the decision really reaches the clock
    // rule.
    EXPECT_FALSE(WeatherTheme::isDaylight(far, utc));
}

// Checks the accent for every pairing of condition and daylight, then whole palettes built from
// points.
TEST(WeatherTheme, Palettes) {
    const auto utc = Calendar::make("en_US", "UTC");
    struct Row {
        WeatherCondition condition;
        bool day;
        double r, g, b;
    } table[] = {
        {WeatherCondition::clear, true, 1.00, 0.76, 0.36},   {WeatherCondition::clear, false, 0.56, 0.68, 1.00},
        {WeatherCondition::cloud, true, 0.80, 0.83, 0.87},   {WeatherCondition::cloud, false, 0.68, 0.71, 0.77},
        {WeatherCondition::rain, true, 0.62, 0.76, 0.90},    {WeatherCondition::rain, false, 0.54, 0.66, 0.82},
        {WeatherCondition::snow, true, 0.92, 0.96, 1.00},    {WeatherCondition::snow, false, 0.82, 0.88, 0.97},
        {WeatherCondition::thunder, true, 0.78, 0.62, 1.00}, {WeatherCondition::thunder, false, 0.70, 0.55, 0.96},
        {WeatherCondition::fog, true, 0.80, 0.78, 0.74},     {WeatherCondition::fog, false, 0.68, 0.67, 0.64},
    };
    // Collecting the tones in a hash set needs their hash and equality to agree, and shows whether
    // two rows share a colour.
    std::unordered_set<WeatherTone> tones;
    for (const auto& row : table) {
        const auto tone = WeatherTheme::accent(row.condition, row.day);
        EXPECT_EQ(tone, WeatherTone(row.r, row.g, row.b));
        EXPECT_EQ(hundredths(tone.red), row.r);
        tones.insert(tone);
    }
    // Six conditions by day and by night make twelve, so no two accents may be equal.
    EXPECT_EQ(tones.size(), 12u);

    // Noon would be day by the clock; the _night variant overrides it.
    auto clearNight = WeatherTheme::palette({at("2024-05-21T12:00:00Z", "clearsky_night"), {}}, utc);
    ASSERT_TRUE(clearNight);
    EXPECT_EQ(*clearNight, (WeatherPalette{WeatherCondition::clear, false, WeatherTone(0.56, 0.68, 1.00)}));
    // No code on the current point: no palette, whatever the hours say.
    EXPECT_FALSE(WeatherTheme::palette({at("2024-05-21T12:00:00Z"), {at("2024-05-21T13:00:00Z", "rain_day")}}, utc));
    // A code that maps to no condition is treated like a missing one.
    EXPECT_FALSE(WeatherTheme::palette({at("2024-05-21T12:00:00Z", "hail"), {}}, utc));
    // The reverse case: 23:00 is night by the clock, but the variant says day, in capitals as
    // well.
    auto rainDay = WeatherTheme::palette({at("2024-05-21T23:00:00Z", "RAIN_DAY"), {}}, utc);
    ASSERT_TRUE(rainDay);
    EXPECT_EQ(rainDay->condition, WeatherCondition::rain);
    EXPECT_TRUE(rainDay->isDaylight);
    // One palette is inserted twice, so two entries remain only if equal palettes also hash alike.
    std::unordered_set<WeatherPalette> palettes{*clearNight, *rainDay, *clearNight};
    EXPECT_EQ(palettes.size(), 2u);
}

}  // namespace weather_theme_test
