#pragma once
// The island's weather page: the current weather at the place beside a strip of the next hours,
// or a notice saying why there is none; the forecast's credit under it. It holds no state and
// redraws when what it reads of the weather service changes.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Weather/WeatherService.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace tolvin {

// The fade of the condition line when the palette changes (the weather, day and night, or the
// follow setting).
inline const platform::ui::Animation weatherPaletteAnimation = platform::ui::Animation::easeInOut(0.8);

// `openSettings` runs from the no-place notice's button.
platform::ui::View WeatherPage(std::shared_ptr<WeatherService> weather, bool large, std::function<void()> openSettings);

// One hour's wind in the unit the locale prefers for wind, no fraction; " " without a speed.
std::string hourStripWind(const ForecastPoint& point, std::string_view localeID);
// The hour of `time` as the calendar's locale writes hours ("14", "2 PM").
std::string hourStripHour(platform::Date time, const platform::text::Calendar& calendar);

// A weather symbol in its own colours (yellow sun, white cloud, blue drops), `size` points.
platform::ui::View WeatherGlyph(const std::string& symbol, double size);

}  // namespace tolvin
