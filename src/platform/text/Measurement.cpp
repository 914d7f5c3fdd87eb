#include "platform/text/Measurement.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <cstdlib>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/ulocdata.h>

namespace platform::unicode {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; ICU reads the rest as variants. Empty for no locale at all
// ("C", "POSIX", nothing) and for names ICU should not be shown.
std::string icuName(std::string_view localeID) {
    std::string id(localeID.substr(0, localeID.find_first_of(".@")));
    if (id.empty() || id == "C" || id == "POSIX" || id.size() > 64) return {};
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return {};
    return id;
}

}  // namespace

bool usesUSMeasurement(std::string_view localeID) {
    const std::string id = icuName(localeID);
    // No locale at all: ICU would read the empty name as the process default and guess a region
    // for the others, but these have none, so the metric system holds.
    if (id.empty()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(id.c_str(), &status);
    return U_SUCCESS(status) && system == UMS_US;
}

std::string measurementLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

std::string formatWindSpeed(double metresPerSecond, std::string_view localeID) {
    if (!std::isfinite(metresPerSecond)) return {};
    std::string id = icuName(localeID);
    // Without a locale: the preference of the world at large.
    if (id.empty()) id = "en_001";
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(id.c_str()))
                               .unit(icu::MeasureUnit::getMeterPerSecond())
                               .usage("wind")
                               .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                               .precision(icu::number::Precision::integer())
                               .formatDouble(metresPerSecond, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    formatted.toString(status).toUTF8String(out);
    return U_SUCCESS(status) ? out : std::string();
}

std::string formatHoursMinutes(std::int64_t minutes, std::string_view localeID) {
    std::string id = icuName(localeID);
    if (id.empty()) id = "en";
    minutes = std::max<std::int64_t>(minutes, 0);
    const std::int64_t hours = minutes / 60, rest = minutes % 60;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::MeasureFormat> format(
        new icu::MeasureFormat(icu::Locale(id.c_str()), UMEASFMT_WIDTH_NARROW, status));
    if (U_FAILURE(status)) return {};
    // Measure takes its unit over: each gets a fresh one.
    std::vector<icu::Measure> measures;
    if (hours > 0) measures.emplace_back(icu::Formattable(std::int64_t(hours)), icu::MeasureUnit::createHour(status), status);
    if (rest > 0 || hours == 0)
        measures.emplace_back(icu::Formattable(std::int64_t(rest)), icu::MeasureUnit::createMinute(status), status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format->formatMeasures(measures.data(), std::int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace platform::unicode
