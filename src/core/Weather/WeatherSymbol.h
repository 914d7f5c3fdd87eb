#pragma once
// A forecast symbol code as a symbol image, a title and a night flag; and the demo weather
// document that shows the weather page without the network.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Weather/Forecast.h"
#include "platform/foundation/Date.h"

namespace tolvin {

struct WeatherSymbol {
    std::string sfSymbol;
    std::string title;
    bool isNight = false;

    // Never fails: unknown, empty and missing codes give "cloud.fill" titled "—".
    explicit WeatherSymbol(const std::optional<std::string>& code);
    WeatherSymbol(std::string symbol, std::string title, bool night)
        : sfSymbol(std::move(symbol)), title(std::move(title)), isNight(night) {}

    friend bool operator==(const WeatherSymbol&, const WeatherSymbol&) = default;
};

namespace FakeWeather {

struct Result {
    std::string place;
    std::vector<ForecastPoint> points;
    bool failing = false;

    friend bool operator==(const Result&, const Result&) = default;
};

// A whole forecast document, an object holding one under "forecast", or the short form
// {"place", "error", "stale", "hours": [{"temp", "symbol", "rain", "wind"}]} whose hours start
// at the whole UTC hour of `now`. Throws WeatherReadError or MetNoFailure.
Result parse(std::string_view text, platform::Date now);

}  // namespace FakeWeather

}  // namespace tolvin
