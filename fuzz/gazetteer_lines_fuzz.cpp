// libFuzzer target for the gazetteer's files: any bytes as the cities, regions and countries load
// without a crash into cities on the globe, and typed text and positions are answered.
// fuzz-sources: src/platform/location/Gazetteer.cpp
// fuzz-libs: platform_text platform_foundation
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/location/Gazetteer.h"

namespace gazetteer_lines_fuzz {

VANTOR_FUZZ_TARGET(gazetteer_lines_fuzz) {
    using fuzzinput::check;
    fuzzinput::Reader reader(data, size);
    const std::string typed = reader.text();
    const double lat = reader.value<double>(), lon = reader.value<double>();
    const std::string admin1 = reader.text();
    const std::string countries = reader.text();
    std::string cities;
    while (!reader.empty()) cities += reader.text();
    auto g = platform::location::Gazetteer::fromText(cities, admin1, countries);
    if (auto city = g->find(typed)) {
        check(std::isfinite(city->latitude) && std::fabs(city->latitude) <= 90);
        check(std::isfinite(city->longitude) && std::fabs(city->longitude) <= 180);
    }
    if (auto near = g->nearest(lat, lon, 20'000)) check(std::isfinite(near->latitude));
    (void)g->zone(lat, lon);
    if (auto line = platform::location::parseCityLine(cities)) check(!line->city.name.empty());
    return 0;
}

}  // namespace gazetteer_lines_fuzz
