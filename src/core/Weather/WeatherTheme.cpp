/*
 * Turns a forecast's symbol codes into the colours of the weather display. palette drives the
 * rest: fromCode reads the condition from the current point's code, isDaylight settles day or
 * night, and accent looks the pair up in a fixed table. A code is read as a base name and a
 * variant split at "_", so "lightrainshowers_day" gives rain by day. Nothing here keeps state.
 */
#include "core/Weather/WeatherTheme.h"

#include <vector>

namespace tolvin {

namespace {

// The code lower-cased and split at every "_", empty parts dropped.
std::vector<std::string> parts(const std::string& code) {
    std::vector<std::string> out;
    std::string part;
    for (char c : code) {
        if (c == '_') {
            // A moved-from string has unspecified contents, so part is cleared before it collects
            // again.
            if (!part.empty()) out.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    if (!part.empty()) out.push_back(std::move(part));
    return out;
}

bool holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// None means the code does not say, which lets isDaylight try its next source: "cloudy" has one
// part and gives none, "fair_night" gives false. Polar twilight counts as night.
std::optional<bool> daylightOf(const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    const auto p = parts(*code);
    if (p.size() < 2) return std::nullopt;
    if (p[1] == "day") return true;
    if (p[1] == "night" || p[1] == "polartwilight") return false;
    return std::nullopt;
}

}  // namespace

namespace WeatherConditions {

std::string rawValue(WeatherCondition condition) {
    switch (condition) {
    case WeatherCondition::clear: return "clear";
    case WeatherCondition::cloud: return "cloud";
    case WeatherCondition::rain: return "rain";
    case WeatherCondition::snow: return "snow";
    case WeatherCondition::thunder: return "thunder";
    case WeatherCondition::fog: return "fog";
    }
    return "clear";
}

// Inverse of rawValue, and it compares against it, so the spelling lives in one place. The match
// is exact and case-sensitive.
std::optional<WeatherCondition> fromRawValue(std::string_view raw) {
    for (auto c : allCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

// The order decides for combined names: "lightrainshowersandthunder_day" holds both words and
// becomes thunder. Sleet counts as rain. The later names must match the whole base.
std::optional<WeatherCondition> fromCode(const std::optional<std::string>& code) {
    if (!code || code->empty()) return std::nullopt;
    const auto p = parts(*code);
    // A code made only of "_" leaves no parts; the empty base then matches no condition.
    const std::string base = p.empty() ? std::string() : p.front();
    if (holds(base, "thunder")) return WeatherCondition::thunder;
    if (holds(base, "snow")) return WeatherCondition::snow;
    if (holds(base, "rain") || holds(base, "sleet")) return WeatherCondition::rain;
    if (base == "fog") return WeatherCondition::fog;
    if (base == "clearsky" || base == "fair") return WeatherCondition::clear;
    if (base == "cloudy" || base == "partlycloudy") return WeatherCondition::cloud;
    return std::nullopt;
}

}  // namespace WeatherConditions

namespace WeatherTheme {

WeatherTone accent(WeatherCondition condition, bool day) {
    switch (condition) {
    case WeatherCondition::clear: return day ? WeatherTone(1.00, 0.76, 0.36) : WeatherTone(0.56, 0.68, 1.00);
    case WeatherCondition::cloud: return day ? WeatherTone(0.80, 0.83, 0.87) : WeatherTone(0.68, 0.71, 0.77);
    case WeatherCondition::rain: return day ? WeatherTone(0.62, 0.76, 0.90) : WeatherTone(0.54, 0.66, 0.82);
    case WeatherCondition::snow: return day ? WeatherTone(0.92, 0.96, 1.00) : WeatherTone(0.82, 0.88, 0.97);
    case WeatherCondition::thunder: return day ? WeatherTone(0.78, 0.62, 1.00) : WeatherTone(0.70, 0.55, 0.96);
    case WeatherCondition::fog: return day ? WeatherTone(0.80, 0.78, 0.74) : WeatherTone(0.68, 0.67, 0.64);
    }
    // Only a value outside the enum gets here, and it gives the default black tone.
    return {};
}

bool isDaylight(const WeatherNow& now, const platform::text::Calendar& calendar) {
    if (auto d = daylightOf(now.current.symbol)) return *d;
    for (const auto& hour : now.hours)
        if (auto d = daylightOf(hour.symbol)) return *d;
    // A moment the calendar cannot hold has no hour; it counts as night, like midnight.
    const int hour = calendar.component(platform::text::CalendarUnit::hour, now.current.time).value_or(0);
    // Whole hours are compared, so day runs from 6:00 to 19:59.
    return hour >= 6 && hour <= 19;
}

std::optional<WeatherPalette> palette(const WeatherNow& now, const platform::text::Calendar& calendar) {
    const auto condition = WeatherConditions::fromCode(now.current.symbol);
    // Without a condition there is no accent to choose, so daylight is not worked out either.
    if (!condition) return std::nullopt;
    const bool day = isDaylight(now, calendar);
    return WeatherPalette{*condition, day, accent(*condition, day)};
}

}  // namespace WeatherTheme

}  // namespace tolvin
