#pragma once
// A point in time: seconds since 1970-01-01 00:00:00 UTC in double precision.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Date {
    // Seconds between 1970-01-01 and 2001-01-01 (the reference date), both UTC.
    static constexpr double referenceDateOffset = 978307200.0;

    double secondsSince1970 = 0;

    // Wall-clock now (system_clock). Code that must be testable takes a runtime Clock instead.
    static Date now();
    static Date fromSeconds1970(double seconds) { return Date{seconds}; }
    static Date fromReferenceDate(double secondsSince2001) { return Date{secondsSince2001 + referenceDateOffset}; }
    // The system's canonical "distant" dates.
    static Date distantPast() { return Date{-62135769600.0}; }
    static Date distantFuture() { return Date{64092211200.0}; }

    double sinceReferenceDate() const { return secondsSince1970 - referenceDateOffset; }
    // Seconds from `other` to this date (positive when this date is later).
    double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    // "2024-05-06T07:08:09Z": UTC, whole seconds (fraction truncated toward the past), the form
    // an ISO 8601 date strategy writes. Absent for dates that are not finite or outside years 1...9999.
    std::optional<std::string> iso8601String() const;
    // Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM" (also "+HHMM"), with an
    // optional fraction ".sss" when `allowFraction`. Anything else is absent.
    static std::optional<Date> fromISO8601(std::string_view text, bool allowFraction = false);

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
    friend Date operator+(Date d, double seconds) { return Date{d.secondsSince1970 + seconds}; }
    friend Date operator-(Date d, double seconds) { return Date{d.secondsSince1970 - seconds}; }
    friend double operator-(Date a, Date b) { return a.secondsSince1970 - b.secondsSince1970; }
    Date& operator+=(double seconds) { secondsSince1970 += seconds; return *this; }
    Date& operator-=(double seconds) { secondsSince1970 -= seconds; return *this; }
};

}  // namespace platform
