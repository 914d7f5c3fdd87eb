#pragma once
// The compact forecast answer read into forecast points, and the current hour picked from them.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

namespace tolvin {

// A stored or received document that does not have the expected shape: not JSON, a missing
// required key, a value of the wrong kind, an unreadable date or number.
struct WeatherReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class MetNoError { noTimeseries };

struct MetNoFailure : std::runtime_error {
    explicit MetNoFailure(MetNoError e) : std::runtime_error("the forecast holds no usable step"), error(e) {}
    MetNoError error;
};

struct ForecastPoint {
    platform::Date time;
    double temperature = 0;  // degrees Celsius
    std::optional<std::string> symbol;
    std::optional<double> precipitation;  // millimetres
    std::optional<double> windSpeed;      // metres per second

    // The stored form: "time" in seconds since 2001, optional fields left out when absent.
    nlohmann::ordered_json json() const;
    // Throws WeatherReadError.
    static ForecastPoint fromJSON(const nlohmann::ordered_json& value);

    friend bool operator==(const ForecastPoint&, const ForecastPoint&) = default;
};

struct MetNoForecast {
    std::optional<platform::Date> updatedAt;
    std::vector<ForecastPoint> points;  // ascending time

    friend bool operator==(const MetNoForecast&, const MetNoForecast&) = default;
};

namespace MetNoDecoder {
// Throws WeatherReadError for a document of the wrong shape, MetNoFailure when no step has a
// temperature.
MetNoForecast decode(std::string_view body);
inline MetNoForecast decode(const std::string& body) { return decode(std::string_view(body)); }
inline MetNoForecast decode(const char* body) { return decode(std::string_view(body)); }
MetNoForecast decode(const platform::Data& body);
}  // namespace MetNoDecoder

struct WeatherNow {
    ForecastPoint current;
    std::vector<ForecastPoint> hours;  // ascending, after current

    friend bool operator==(const WeatherNow&, const WeatherNow&) = default;
};

namespace SixHourPick {
inline constexpr double staleAfter = 7200;
// The point standing for `now` and up to `count` points within `count` hours after it; none
// when no point is close enough to `now`. The order of `points` does not matter.
std::optional<WeatherNow> pick(const std::vector<ForecastPoint>& points, platform::Date now, int count);
}  // namespace SixHourPick

}  // namespace tolvin
