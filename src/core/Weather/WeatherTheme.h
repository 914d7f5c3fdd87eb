#pragma once
// A colour for the current weather: its coarse condition, day or night, and a fixed accent.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/Weather/Forecast.h"
#include "platform/text/Calendar.h"

namespace tolvin {

enum class WeatherCondition { clear, cloud, rain, snow, thunder, fog };

namespace WeatherConditions {
inline constexpr std::array<WeatherCondition, 6> allCases = {WeatherCondition::clear, WeatherCondition::cloud,
                                                             WeatherCondition::rain,  WeatherCondition::snow,
                                                             WeatherCondition::thunder, WeatherCondition::fog};
std::string rawValue(WeatherCondition condition);
std::optional<WeatherCondition> fromRawValue(std::string_view raw);
// From a forecast symbol code ("lightrainshowers_day"); none for missing, empty or unknown codes.
std::optional<WeatherCondition> fromCode(const std::optional<std::string>& code);
}  // namespace WeatherConditions

struct WeatherTone {
    double red = 0, green = 0, blue = 0;  // sRGB, 0 … 1

    constexpr WeatherTone() = default;
    constexpr WeatherTone(double r, double g, double b) : red(r), green(g), blue(b) {}
    friend bool operator==(const WeatherTone&, const WeatherTone&) = default;
};

struct WeatherPalette {
    WeatherCondition condition = WeatherCondition::clear;
    bool isDaylight = true;
    WeatherTone accent;

    friend bool operator==(const WeatherPalette&, const WeatherPalette&) = default;
};

namespace WeatherTheme {
// The code's variant decides (current point first, then the hours); else the hour of the
// current point in `calendar`: 6 to 19 is day.
bool isDaylight(const WeatherNow& now, const platform::text::Calendar& calendar);
// None when the current point's code names no condition.
std::optional<WeatherPalette> palette(const WeatherNow& now, const platform::text::Calendar& calendar);
WeatherTone accent(WeatherCondition condition, bool isDaylight);
}  // namespace WeatherTheme

}  // namespace tolvin

template <>
struct std::hash<tolvin::WeatherTone> {
    std::size_t operator()(const tolvin::WeatherTone& t) const noexcept {
        std::size_t h = std::hash<double>()(t.red);
        h = h * 31 + std::hash<double>()(t.green);
        return h * 31 + std::hash<double>()(t.blue);
    }
};

template <>
struct std::hash<tolvin::WeatherPalette> {
    std::size_t operator()(const tolvin::WeatherPalette& p) const noexcept {
        std::size_t h = static_cast<std::size_t>(p.condition) * 2 + (p.isDaylight ? 1 : 0);
        return h * 31 + std::hash<tolvin::WeatherTone>()(p.accent);
    }
};
