#pragma once
// The measurement system of a locale, from ICU's locale data.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::unicode {

// True when the locale measures in the United States system. `localeID` may be an ICU name
// ("en_US") or a POSIX one ("en_US.UTF-8", "C"); the C and POSIX locales have no region.
bool usesUSMeasurement(std::string_view localeID);

// The POSIX locale name that governs measurement in this process's environment: LC_ALL, then
// LC_MEASUREMENT, then LANG; "C" when none is set.
std::string measurementLocaleName();

// A wind speed given in metres per second, in the unit the locale prefers for wind (km/h, mph,
// m/s...), abbreviated, rounded to a whole number, in the locale's digits. Empty for a value
// that is not finite. No locale ("C"): the world-wide preference.
std::string formatWindSpeed(double metresPerSecond, std::string_view localeID);

// A number of minutes as hours and minutes in the locale's narrow units, units of zero left
// out ("45m", "1h", "1h 15m" in English); no minutes at all read as zero minutes ("0m").
// Negative counts are 0. No locale ("C"): English.
std::string formatHoursMinutes(std::int64_t minutes, std::string_view localeID);

}  // namespace platform::unicode
