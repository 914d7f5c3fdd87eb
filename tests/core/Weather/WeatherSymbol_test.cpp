/*
 * Tests the mapping from a symbol code to an icon name, a title and a night flag, and the parsing
 * of short hand-written JSON into a place, a list of points and a flag. Both are tables whose rows
 * compare whole values, so one wrong field fails the row. The parser is given a fixed now, from
 * which the times of points without their own time are derived.
 */
#include <gtest/gtest.h>

#include "core/Weather/WeatherSymbol.h"

namespace weather_symbol_test {

using namespace tolvin;
using platform::Date;

// Letter case and leading underscores don't matter. The name runs to the next underscore, and all
// that follows must be exactly a known variant. So clearsky_night_extra is still Clear but not
// night, because "night_extra" is no variant, and clearsky__night fails the same way.
TEST(WeatherSymbol, Codes) {
    struct Case {
        // No code, an empty one and an unknown name share one fallback: a plain cloud with a dash
        // as title.
        std::optional<std::string> code;
        const char* symbol;
        const char* title;
        // True for night and for polartwilight. It doesn't depend on the name being known: the row
        // with unreadable bytes before _night falls back to the cloud but keeps the flag.
        bool night;
    } cases[] = {
        {"clearsky_night", "moon.stars.fill", "Clear", true},
        {"clearsky_day", "sun.max.fill", "Clear", false},
        {"clearsky", "sun.max.fill", "Clear", false},
        {"fair_polartwilight", "moon.fill", "Fair", true},
        {"fair_day", "sun.max.fill", "Fair", false},
        {"ClearSky_Night", "moon.stars.fill", "Clear", true},
        {"partlycloudy_night", "cloud.moon.fill", "Partly cloudy", true},
        {"partlycloudy_day", "cloud.sun.fill", "Partly cloudy", false},
        {"cloudy", "cloud.fill", "Cloudy", false},
        {"fog", "cloud.fog.fill", "Fog", false},
        {"lightrainshowers_day", "cloud.sun.rain.fill", "Light rain showers", false},
        {"heavyrainshowers_night", "cloud.moon.rain.fill", "Heavy rain showers", true},
        {"rainshowers_polartwilight", "cloud.moon.rain.fill", "Rain showers", true},
        {"heavyrain", "cloud.heavyrain.fill", "Heavy rain", false},
        {"lightrain", "cloud.drizzle.fill", "Light rain", false},
        {"rain", "cloud.rain.fill", "Rain", false},
        {"heavyrainandthunder", "cloud.bolt.rain.fill", "Thunder", false},
        {"lightssleetshowersandthunder", "cloud.bolt.rain.fill", "Thunder", false},
        {"lightsleetshowers_night", "cloud.sleet.fill", "Light sleet showers", true},
        {"heavysleet", "cloud.sleet.fill", "Heavy sleet", false},
        {"snowshowers_day", "cloud.snow.fill", "Snow showers", false},
        {"lightsnow", "cloud.snow.fill", "Light snow", false},
        {"clearsky_night_extra", "sun.max.fill", "Clear", false},
        {"__clearsky_night", "moon.stars.fill", "Clear", true},
        {"clearsky__night", "sun.max.fill", "Clear", false},
        {std::nullopt, "cloud.fill", "\u2014", false},
        {"", "cloud.fill", "\u2014", false},
        {"hail", "cloud.fill", "\u2014", false},
        {"_night", "cloud.fill", "\u2014", false},
        {"\xff\xfe_night", "cloud.fill", "\u2014", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("(none)"));
        // The left side is parsed from the code, the right side is built directly from its three
        // parts.
        EXPECT_EQ(WeatherSymbol(c.code), WeatherSymbol(c.symbol, c.title, c.night));
    }
}

// Three forms are accepted: a whole forecast, one embedded under "forecast", and a short list
// under "hours". The place defaults to Oslo. A numeric place is tolerated beside a whole forecast
// but is an error in the short form. Either "stale" or "error" being true sets the flag.
TEST(FakeWeather, Documents) {
    const Date now = *Date::fromISO8601("2024-05-21T10:42:00Z");
    // Short-form hours carry no time. They start at the whole hour of now, so 10:42 gives 10:00
    // for the first entry and 11:00 for the second.
    const Date ten = *Date::fromISO8601("2024-05-21T10:00:00Z");
    // A complete object, so that it can be embedded as it is. One row cuts off its opening brace
    // with substr(1) to put a "place" member in front.
    const std::string forecast = R"({"properties":{"timeseries":[{"time":"2024-05-21T10:00:00Z","data":{"instant":{"details":{"air_temperature":7}},"next_1_hours":{"summary":{"symbol_code":"fog"}}}}]}})";
    const ForecastPoint fog{ten, 7, "fog", std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        std::string text;
        FakeWeather::Result result;
    } cases[] = {
        {"a forecast with a numeric place", R"({"place":5,)" + forecast.substr(1), {"Oslo", {fog}, false}},
        {"an embedded forecast", R"({"place":"Bergen","forecast":)" + forecast + "}", {"Bergen", {fog}, false}},
        {"short form", R"({"hours":[{"temp":3},{"temp":4,"symbol":"rain","rain":0.5,"wind":2}]})",
         {"Oslo",
          {ForecastPoint{ten, 3, std::nullopt, std::nullopt, std::nullopt}, ForecastPoint{ten + 3600, 4, "rain", 0.5, 2.0}},
          false}},
        {"stale", R"({"stale":true})", {"Oslo", {}, true}},
        {"error", R"({"place":"Tromsø","error":true,"stale":false})", {"Tromsø", {}, true}},
        {"nulls", R"({"place":null,"error":null,"hours":[{"temp":1,"symbol":null}]})", {"Oslo", {ForecastPoint{ten, 1, std::nullopt, std::nullopt, std::nullopt}}, false}},
        {"empty object", "{}", {"Oslo", {}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FakeWeather::parse(c.text, now), c.result);
    }
    const char* bad[] = {
        "[]", "not json", "3", R"({"hours":[{"symbol":"rain"}]})", R"({"hours":[{"temp":"3"}]})", R"({"hours":{}})",
        R"({"stale":"yes"})", R"({"place":5,"hours":[]})", R"({"forecast":null})", R"({"forecast":{"properties":{"timeseries":[]}}})",
        R"({"properties":{}})", R"({"hours":[{"temp":1e999}]})", R"({"hours":[3]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Accepts any exception type, since these texts fail at different stages, from the JSON
        // syntax to an empty forecast.
        EXPECT_ANY_THROW(FakeWeather::parse(text, now));
    }
    // The decoder's own failure must come through with its type intact, and not as a general read
    // error.
    EXPECT_THROW(FakeWeather::parse(R"({"forecast":{"properties":{"timeseries":[]}}})", now), MetNoFailure);
    // The grid starts at the whole UTC hour, also before 1970.
    auto early = FakeWeather::parse(R"({"hours":[{"temp":1}]})", Date::fromSeconds1970(-1800));
    // Half an hour before 1970 belongs to the hour starting at -3600. Dividing with truncation
    // toward zero would give 0, which is later than now.
    EXPECT_EQ(early.points.at(0).time, Date::fromSeconds1970(-3600));
}

}  // namespace weather_symbol_test
