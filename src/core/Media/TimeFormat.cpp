#include "core/Media/TimeFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tolvin::TimeFormat {

std::string clock(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return "0:00";
    // Beyond what a signed 64-bit count holds the conversion would be undefined;
    // no player reports such a time, so saturate.
    constexpr double limit = 9223372036854775807.0;  // rounds to 2^63
    const std::int64_t s = seconds >= limit ? INT64_MAX : static_cast<std::int64_t>(std::floor(seconds));
    char buf[64];
    if (s < 3600) {
        std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                      static_cast<int>((s % 3600) / 60), static_cast<int>(s % 60));
    }
    return buf;
}

}  // namespace tolvin::TimeFormat
