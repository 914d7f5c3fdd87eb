/*
 * Turns seconds since 1970 into ISO 8601 text and back with plain integer calendar arithmetic, so
 * no time zone setting or locale plays a part. Writing splits the seconds into a day number and a
 * second of the day, and civilFromDays turns the day number into a date. Reading moves one cursor
 * through the text, checks the ranges of the fields, then goes through daysFromCivil and takes off
 * the zone offset. Both helpers count years from March, which puts the leap day at the end of the
 * year.
 */
#include "platform/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {

Date Date::now() {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    return Date{std::chrono::duration<double>(t).count()};
}

namespace {
// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February belong to the year that began the March before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 1 May the shifted month is 2, so (153 * 2 + 2) / 5 = 61, the 31 days
    // of March and 30 of April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01, so that date gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes
    // 145999 and gives year 399; without the final correction it would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}
bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}
}  // namespace

std::optional<std::string> Date::iso8601String() const {
    // NaN would pass both range comparisons below, and casting it to an integer is undefined.
    if (!std::isfinite(secondsSince1970)) return std::nullopt;
    // Year 1 ... 9999.
    if (secondsSince1970 < -62135596800.0 || secondsSince1970 >= 253402300800.0) return std::nullopt;
    auto total = static_cast<std::int64_t>(std::floor(secondsSince1970));
    // Division rounded down, also before 1970: total -1 gives day -1, which leaves 86399 seconds,
    // or 23:59:59.
    std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    std::int64_t secs = total - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return std::string(buf);
}

std::optional<Date> Date::fromISO8601(std::string_view s, bool allowFraction) {
    std::size_t i = 0;
    // Reads exactly n digits; the cursor and the result change only on success.
    auto digits = [&](std::size_t n, int& out) {
        if (i + n > s.size()) return false;
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        i += n;
        return true;
    };
    auto expect = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    int Y, M, D, h, mi, sec;
    if (!digits(4, Y) || !expect('-') || !digits(2, M) || !expect('-') || !digits(2, D)) return std::nullopt;
    if (!expect('T') || !digits(2, h) || !expect(':') || !digits(2, mi) || !expect(':') || !digits(2, sec))
        return std::nullopt;
    // The month is checked before daysInMonth uses it as an index. A leap second written as :60 is
    // refused.
    if (Y < 1 || M < 1 || M > 12 || D < 1 || D > static_cast<int>(daysInMonth(Y, M)) || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    double fraction = 0;
    if (i < s.size() && s[i] == '.') {
        if (!allowFraction) return std::nullopt;
        ++i;
        double scale = 0.1;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            fraction += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    int offset = 0;
    if (expect('Z')) {
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int oh, om;
        if (!digits(2, oh)) return std::nullopt;
        // The result is ignored on purpose: the colon in the offset is optional.
        expect(':');
        if (!digits(2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // Local time minus offset is UTC: 09:08:09+02:00 takes off 7200 seconds and gives 07:08:09Z.
    double t = static_cast<double>(daysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D))) * 86400.0 +
               h * 3600 + mi * 60 + sec - offset;
    return Date{t + fraction};
}

}  // namespace platform
