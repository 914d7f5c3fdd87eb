/*
 * Turns a signed number of seconds into a phrase: it picks a unit by the size of the offset, cuts
 * the amount to a whole number and lets ICU word it for the locale. An ICU error gives an empty
 * string.
 */
#include "platform/text/RelativeDate.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace platform::unicode {

std::string relativeDateTimePhrase(double offset, std::string_view locale) {
    if (!std::isfinite(offset)) offset = 0;
    const double magnitude = std::fabs(offset);
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must run from largest to smallest, because the loop stops at the first unit that fits.
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = std::trunc(offset);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& step : steps) {
        if (magnitude >= step.seconds) {
            // Divides the signed offset, so the direction survives: -5400 passes the hour step,
            // and -1.5 is cut to -1 hour. An offset under 60 keeps the seconds set above.
            amount = std::trunc(offset / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale loc = icu::Locale::createCanonical(std::string(locale).c_str());
    icu::RelativeDateTimeFormatter formatter(loc, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    formatter.format(amount, unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace platform::unicode
