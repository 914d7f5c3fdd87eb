// libFuzzer target for the stored place and forecast cache, and the answer headers: a cache that
// reads back has finite coordinates, writes back to the same value, and gives a forecast address;
// any header value gives a freshness without a crash.
// fuzz-libs: tolvin_core_Weather
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Weather/ForecastSchedule.h"

namespace weather_store_fuzz {

VANTOR_FUZZ_TARGET(weather_store_fuzz) {
    using fuzzinput::check;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto cache = tolvin::ForecastCache::fromData(text)) {
        check(std::isfinite(cache->place.latitude) && std::isfinite(cache->place.longitude));
        const auto url = cache->place.forecastURL();
        check(url.find("nan") == std::string::npos && url.find("inf") == std::string::npos);
        check(url.find("=-0.00") == std::string::npos);
        check(cache->place.sameForecast(cache->place));
        check(tolvin::ForecastCache::fromData(cache->data()) == cache);
        (void)tolvin::ForecastSchedule::nextFetch(cache->freshness);
        (void)tolvin::ForecastSchedule::requestHeaders(cache->freshness);
    }
    // The same bytes as an HTTP date and as the headers of an answer.
    (void)tolvin::ForecastSchedule::parseHTTPDate(text);
    fuzzinput::Reader reader(data, size);
    tolvin::ForecastSchedule::Headers headers;
    while (!reader.empty()) headers[reader.text()] = reader.text();
    const auto now = platform::Date::fromSeconds1970(1'716'288'120);
    auto freshness = tolvin::ForecastSchedule::freshness(headers, now);
    check(freshness.fetchedAt == now);
    check(!freshness.expires || std::isfinite(freshness.expires->secondsSince1970));
    return 0;
}

}  // namespace weather_store_fuzz
