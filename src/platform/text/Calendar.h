#pragma once
// Calendars over ICU: days, weeks and wall-clock times of a locale's calendar in a time zone.
// `Calendar::current()` is the user's: locale from LC_ALL, else LC_TIME, else LANG; zone from
// TZ, else /etc/localtime. A wall time that a zone skips moves to the next valid moment; one it
// repeats means the first occurrence. A Calendar is an immutable value, safe to share between
// threads (each call works on its own copy of the ICU calendar's state under a lock).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace platform::text {

enum class CalendarUnit { era, year, month, day, hour, minute, second, weekday, weekOfYear, yearForWeekOfYear };

// Fields of a moment in a calendar. Months and days count from 1; weekday 1 is Sunday.
struct DateComponents {
    std::optional<int> era{}, year{}, month{}, day{}, hour{}, minute{}, second{}, weekday{}, weekOfYear{},
        yearForWeekOfYear{};
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// A half-open span [start, start + duration).
struct DateInterval {
    Date start;
    double duration = 0;
    Date end() const { return start + duration; }
    bool contains(Date d) const { return d >= start && d < end(); }
    friend bool operator==(const DateInterval&, const DateInterval&) = default;
};

class Calendar {
public:
    using Environment = std::function<std::optional<std::string>(const char*)>;

    // The user's current calendar, read from the process environment and /etc/localtime.
    static Calendar current();
    static Calendar current(const Environment& environment, const std::filesystem::path& localtime = "/etc/localtime");

    // A calendar for a locale ("nb_NO.UTF-8", "th-TH", "en-US-u-ca-japanese"; empty, "C" and
    // "POSIX" are the POSIX locale) in a zone ("Europe/Oslo", "UTC"). A zone ICU does not know is
    // UTC; `knowsTimeZone` tells beforehand.
    static Calendar make(std::string_view locale, std::string_view timeZone);
    static bool knowsTimeZone(std::string_view timeZone);
    Calendar withTimeZone(std::string_view timeZone) const;

    // "gregorian", "buddhist", "japanese", ... (ICU's calendar type names).
    std::string identifier() const;
    std::string localeIdentifier() const;
    std::string timeZoneIdentifier() const;
    int firstWeekday() const;  // 1 = Sunday ... 7 = Saturday
    int minimumDaysInFirstWeek() const;
    // Offset of the zone's wall clock from UTC at that moment, in seconds.
    int secondsFromGMT(Date date) const;

    // Every field of the moment; empty for a moment the calendar cannot hold (NaN, infinite,
    // beyond ICU's range).
    DateComponents components(Date date) const;
    std::optional<int> component(CalendarUnit unit, Date date) const;

    // The moment the given fields name. Missing fields below the largest given one are their
    // least value; out-of-range values roll over by the calendar's rules (month 13 is January of
    // the next year). Needs at least a year; none when the result is out of range.
    std::optional<Date> date(const DateComponents& components) const;
    // The moment `value` units after `date`, keeping the wall time where the unit is a day or
    // more (the next valid one where that wall time is skipped).
    std::optional<Date> dateByAdding(CalendarUnit unit, int value, Date date) const;

    // First moment of the day holding `date` (midnight, or the first valid time after a skipped
    // midnight). A moment the calendar cannot hold comes back unchanged.
    Date startOfDay(Date date) const;
    // The day, week (from the first weekday), month or year holding `date`; days may last 23 or
    // 25 hours. Other units, and moments the calendar cannot hold, give none.
    std::optional<DateInterval> dateInterval(CalendarUnit unit, Date date) const;
    bool isDateInSameDay(Date a, Date b) const;

    // The first moment after `date` whose hour (when given), minute (when given) and second
    // (when given) match; smaller fields left out are 0. Searches forward over at most eight
    // days; a matching wall time that is skipped gives the next valid moment, a repeated one
    // only its first occurrence. None when nothing matches or no field is given.
    std::optional<Date> nextDate(Date after, const DateComponents& matching) const;

    // The moment formatted with the locale's pattern for an ICU skeleton ("jmm", "EEEEdMMMM"),
    // or with a literal ICU pattern. Empty for a moment the calendar cannot hold.
    std::string formatSkeleton(Date date, std::string_view skeleton) const;
    // The same, with the hour as wide as the skeleton writes it ("JJmm": "07:05" in every
    // locale) where the locale's own pattern would take another width.
    std::string formatSkeleton(Date date, std::string_view skeleton, bool hourWidthAsWritten) const;
    std::string formatPattern(Date date, std::string_view pattern) const;
    // The time of day alone in the locale's short style ("5:07 PM", "17:07"). Empty for a moment
    // the calendar cannot hold.
    std::string formatShortTime(Date date) const;

    friend bool operator==(const Calendar& a, const Calendar& b);

    struct Impl;

private:
    explicit Calendar(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace platform::text
