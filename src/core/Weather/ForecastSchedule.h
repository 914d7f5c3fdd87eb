#pragma once
// The place of the forecast, what an answer said about its freshness, the stored cache, when to
// ask the forecast service next, and the temperature text in the user's unit.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Weather/Forecast.h"
#include "platform/foundation/Date.h"

namespace tolvin {

struct WeatherPlace {
    enum class Source { location, city };

    std::string name;
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    Source source = Source::city;

    static std::string rawValue(Source source);
    static std::optional<Source> sourceFromRawValue(std::string_view raw);

    // The compact forecast's address for the coordinates rounded to hundredths.
    std::string forecastURL() const;
    bool sameForecast(const WeatherPlace& other) const { return forecastURL() == other.forecastURL(); }

    nlohmann::ordered_json json() const;
    // Throws WeatherReadError; coordinates that are not finite, or that overflow when scaled
    // to hundredths, do not read.
    static WeatherPlace fromJSON(const nlohmann::ordered_json& value);

    friend bool operator==(const WeatherPlace&, const WeatherPlace&) = default;
};

struct ForecastFreshness {
    platform::Date fetchedAt;
    std::optional<platform::Date> expires;
    std::optional<std::string> lastModified;  // verbatim, never parsed

    nlohmann::ordered_json json() const;
    static ForecastFreshness fromJSON(const nlohmann::ordered_json& value);

    friend bool operator==(const ForecastFreshness&, const ForecastFreshness&) = default;
};

struct ForecastCache {
    WeatherPlace place;
    std::vector<ForecastPoint> points;
    ForecastFreshness freshness;

    // The stored bytes: dates as seconds since 2001.
    std::string data() const;
    // Absent when the text does not read back.
    static std::optional<ForecastCache> fromData(std::string_view text);

    friend bool operator==(const ForecastCache&, const ForecastCache&) = default;
};

namespace ForecastSchedule {
inline constexpr double minimumInterval = 60;
inline constexpr double fallbackInterval = 1800;
inline constexpr double retryDelays[] = {120, 300, 600, 1800};
inline constexpr double throttledDelay = 3600;
// The host of the forecast service; the path and query are fixed.
inline constexpr std::string_view serviceBase = "https://api.met.no";

using Headers = std::map<std::string, std::string>;

platform::Date nextFetch(const ForecastFreshness& freshness);
// `failures` counts the consecutive failures including this one; `status` is the HTTP status
// when the failure was one.
platform::Date retry(int failures, std::optional<int> status, platform::Date now);
Headers requestHeaders(const std::optional<ForecastFreshness>& freshness);
// Header names are matched without regard to case.
ForecastFreshness freshness(const Headers& headers, platform::Date now);
// "Tue, 21 May 2024 10:30:00 GMT" (English names whatever the locale); other forms are absent.
std::optional<platform::Date> parseHTTPDate(std::string_view text);
}  // namespace ForecastSchedule

enum class TemperatureUnit { celsius, fahrenheit };

namespace TemperatureUnits {
std::string rawValue(TemperatureUnit unit);
std::optional<TemperatureUnit> fromRawValue(std::string_view raw);
// The system's setting when it names a unit, else the measurement system of `localeID` (an
// ICU locale name such as "en_US" or "de_DE.UTF-8"): the United States one gives Fahrenheit.
TemperatureUnit resolve(const std::optional<std::string>& systemSetting, std::string_view localeID);
// Whole degrees with the degree sign ("22°", "0°", "-1°"), halves away from zero.
std::string format(TemperatureUnit unit, double celsius);
}  // namespace TemperatureUnits

// "0.4 mm": one decimal with a point in every locale.
std::string precipitationText(double millimetres);

}  // namespace tolvin
