#pragma once
// The measurement system of a locale, from ICU's locale data.
#include <string>
#include <string_view>

namespace platform::unicode {

// True when the locale measures in the United States system. `localeID` may be an ICU name
// ("en_US") or a POSIX one ("en_US.UTF-8", "C"); the C and POSIX locales have no region.
bool usesUSMeasurement(std::string_view localeID);

// The POSIX locale name that governs measurement in this process's environment: LC_ALL, then
// LC_MEASUREMENT, then LANG; "C" when none is set.
std::string measurementLocaleName();

}  // namespace platform::unicode
