// libFuzzer target for the forecast answer and the demo weather document: any bytes either
// decode into finite points in rising time order or fail with the reading errors, and the
// current hour picked from what decoded stays within its window.
// fuzz-libs: tolvin_core_Weather
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Weather/Forecast.h"
#include "core/Weather/WeatherSymbol.h"

namespace forecast_fuzz {

namespace {

using fuzzinput::check;

void checkPoints(const std::vector<tolvin::ForecastPoint>& points, bool ordered) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        check(std::isfinite(p.temperature));
        check(!p.precipitation || std::isfinite(*p.precipitation));
        check(!p.windSpeed || std::isfinite(*p.windSpeed));
        if (ordered && i > 0) check(!(p.time < points[i - 1].time));
        tolvin::WeatherSymbol symbol(p.symbol);
        check(!symbol.sfSymbol.empty() && !symbol.title.empty());
    }
}

}  // namespace

VANTOR_FUZZ_TARGET(forecast_fuzz) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto forecast = tolvin::MetNoDecoder::decode(text);
        check(!forecast.points.empty());
        checkPoints(forecast.points, true);
        const auto now = forecast.points[forecast.points.size() / 2].time + 600;
        if (auto picked = tolvin::SixHourPick::pick(forecast.points, now, 6)) {
            check(picked->hours.size() <= 6);
            for (const auto& h : picked->hours)
                check(h.time > picked->current.time && h.time - picked->current.time <= 6 * 3600.0);
        }
    } catch (const tolvin::WeatherReadError&) {
    } catch (const tolvin::MetNoFailure&) {
    }
    try {
        auto demo = tolvin::FakeWeather::parse(text, platform::Date::fromSeconds1970(1'716'288'120));
        checkPoints(demo.points, false);
    } catch (const tolvin::WeatherReadError&) {
    } catch (const tolvin::MetNoFailure&) {
    }
    return 0;
}

}  // namespace forecast_fuzz
