#pragma once
// Phrases for a moment relative to now ("2 hours ago", "yesterday", "in 3 days"), in a locale,
// over ICU's relative date-time formatter.
#include <string>
#include <string_view>

namespace platform::unicode {

// `offset` is the moment minus now, in seconds (negative in the past). The unit is the largest
// whole one that fits (years of 365 days, months of 30, weeks, days, hours, minutes, seconds),
// the amount truncated toward zero; units are written out in full, and named forms ("yesterday",
// "tomorrow", "last week") are used where the locale has them. `locale` is an ICU or BCP 47 name
// ("en_US", "de-DE"); an unknown one falls back to ICU's root rules. A non-finite offset reads as 0.
std::string relativeDateTimePhrase(double offset, std::string_view locale);

}  // namespace platform::unicode
