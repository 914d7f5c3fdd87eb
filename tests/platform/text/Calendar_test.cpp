#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "support/TempDir.h"
#include "platform/text/Calendar.h"
#include "platform/text/Unicode.h"

namespace calendar_test {

using platform::Date;
using namespace platform::text;

Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

Calendar::Environment env(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(CurrentCalendar, LocaleAndZoneComeFromTheEnvironmentInOrder) {
    testsupport::TempDir dir;
    const auto linked = dir / "link/localtime";
    std::filesystem::create_directories(linked.parent_path());
    std::filesystem::create_symlink("../usr/share/zoneinfo/Asia/Tokyo", linked);
    const auto copied = dir.write("copy/localtime", "TZif");
    dir.write("copy/timezone", "America/Sao_Paulo\n");
    const auto missing = dir / "none/localtime";

    struct Row {
        std::map<std::string, std::string> environment;
        std::filesystem::path localtime;
        const char* locale;
        const char* zone;
    };
    const Row rows[] = {
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_TIME", "en_US.UTF-8"}, {"LANG", "fr_FR"}}, missing, "de_DE", "UTC"},
        {{{"LC_ALL", ""}, {"LC_TIME", "nb_NO.UTF-8"}, {"LANG", "fr_FR"}}, missing, "nb_NO", "UTC"},
        {{{"LANG", "fr_FR.UTF-8@euro"}, {"TZ", "Europe/Oslo"}}, linked, "fr_FR", "Europe/Oslo"},
        {{{"TZ", ":Europe/Oslo"}}, linked, "en_US_POSIX", "Europe/Oslo"},
        {{{"TZ", "/usr/share/zoneinfo/posix/Asia/Kolkata"}}, linked, "en_US_POSIX", "Asia/Kolkata"},
        {{{"TZ", ""}}, linked, "en_US_POSIX", "UTC"},
        {{{"TZ", "Nowhere/Atlantis"}}, linked, "en_US_POSIX", "Asia/Tokyo"},
        {{}, linked, "en_US_POSIX", "Asia/Tokyo"},
        {{{"LANG", "C"}}, copied, "en_US_POSIX", "America/Sao_Paulo"},
        {{{"LANG", "POSIX"}}, missing, "en_US_POSIX", "UTC"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.zone);
        const Calendar cal = Calendar::current(env(row.environment), row.localtime);
        EXPECT_EQ(cal.localeIdentifier(), row.locale);
        EXPECT_EQ(cal.timeZoneIdentifier(), row.zone);
    }
}

TEST(CurrentCalendar, TheLocaleChoosesCalendarTypeFirstWeekdayAndMinimalDays) {
    struct Row {
        const char* locale;
        const char* type;
        int firstWeekday;
        int minimalDays;
    };
    const Row rows[] = {
        {"en_US.UTF-8", "gregorian", 1, 1}, {"de_DE.UTF-8", "gregorian", 2, 4}, {"nb_NO", "gregorian", 2, 4},
        {"en_GB", "gregorian", 2, 4},       {"th_TH.UTF-8", "buddhist", 1, 1},  {"en-US-u-ca-japanese", "japanese", 1, 1},
        {"C", "gregorian", 1, 1},           {"", "gregorian", 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        const Calendar cal = Calendar::current(env({{"LC_TIME", row.locale}, {"TZ", "UTC"}}));
        EXPECT_EQ(cal.identifier(), row.type);
        EXPECT_EQ(cal.firstWeekday(), row.firstWeekday);
        EXPECT_EQ(cal.minimumDaysInFirstWeek(), row.minimalDays);
    }
    // The Buddhist era counts 543 years ahead.
    EXPECT_EQ(Calendar::make("th_TH", "Asia/Bangkok").component(CalendarUnit::year, utc("2026-12-14T12:00:00Z")), 2569);
}

// Calendars of one locale and zone share their formatters across the process; one differing only
// by its calendar keyword or its zone must still be its own.
TEST(CurrentCalendar, CalendarsAskedForAgainKeepTheirOwnLocaleAndZone) {
    struct Row {
        const char* locale;
        const char* zone;
        const char* formatted;
    };
    const Row rows[] = {
        {"en_US", "Europe/Oslo", "2026 13"},
        {"en-US-u-ca-japanese", "Europe/Oslo", "8 13"},
        {"en_US", "Asia/Tokyo", "2026 21"},
        {"en-US-u-ca-japanese", "Asia/Tokyo", "8 21"},
    };
    const Date noon = utc("2026-12-14T12:00:00Z");
    for (int round = 0; round < 2; ++round)
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.locale) + " " + row.zone + " round " + std::to_string(round));
            const Calendar cal = Calendar::current(env({{"LC_TIME", row.locale}, {"TZ", row.zone}}));
            EXPECT_EQ(cal.timeZoneIdentifier(), row.zone);
            EXPECT_EQ(cal.formatPattern(noon, "y HH"), row.formatted);
        }
}

TEST(Calendar, DaysAroundDaylightSavingLast23Or25Hours) {
    const Calendar oslo = Calendar::make("nb_NO", "Europe/Oslo");
    struct Row {
        const char* moment;
        const char* start;
        double hours;
    };
    const Row rows[] = {
        {"2026-12-14T12:00:00Z", "2026-12-13T23:00:00Z", 24},
        {"2026-03-29T10:00:00Z", "2026-03-28T23:00:00Z", 23},
        {"2026-03-28T23:00:00Z", "2026-03-28T23:00:00Z", 23},  // midnight itself opens the day
        {"2026-03-29T21:59:59Z", "2026-03-28T23:00:00Z", 23},
        {"2026-10-25T01:30:00Z", "2026-10-24T22:00:00Z", 25},  // in the repeated hour
        {"2026-10-25T22:59:59Z", "2026-10-24T22:00:00Z", 25},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.moment);
        auto day = oslo.dateInterval(CalendarUnit::day, utc(row.moment));
        ASSERT_TRUE(day);
        EXPECT_EQ(day->start, utc(row.start));
        EXPECT_EQ(day->duration, row.hours * 3600);
        EXPECT_EQ(oslo.startOfDay(utc(row.moment)), utc(row.start));
    }
    // Where midnight itself is skipped the day opens at 01:00.
    const Calendar saoPaulo = Calendar::make("pt_BR", "America/Sao_Paulo");
    auto skipped = saoPaulo.dateInterval(CalendarUnit::day, utc("2018-11-04T15:00:00Z"));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->start, utc("2018-11-04T03:00:00Z"));
    EXPECT_EQ(skipped->end(), utc("2018-11-05T02:00:00Z"));
    EXPECT_TRUE(oslo.isDateInSameDay(utc("2026-03-28T23:00:00Z"), utc("2026-03-29T21:59:59Z")));
    EXPECT_FALSE(oslo.isDateInSameDay(utc("2026-03-28T23:00:00Z"), utc("2026-03-29T22:00:00Z")));
}

TEST(Calendar, WallTimesSkippedMoveForwardRepeatedTakeTheFirst) {
    const Calendar oslo = Calendar::make("nb_NO", "Europe/Oslo");
    struct Row {
        DateComponents wall;
        const char* expected;
    };
    const Row rows[] = {
        {{.year = 2026, .month = 12, .day = 14, .hour = 9, .minute = 30}, "2026-12-14T08:30:00Z"},
        {{.year = 2026, .month = 3, .day = 29, .hour = 2, .minute = 30}, "2026-03-29T01:00:00Z"},  // skipped
        {{.year = 2026, .month = 10, .day = 25, .hour = 2, .minute = 30}, "2026-10-25T00:30:00Z"},  // repeated
        {{.year = 2026, .month = 13, .day = 1}, "2026-12-31T23:00:00Z"},                            // rolls over
        {{.year = 2026, .month = 2, .day = 29}, "2026-02-28T23:00:00Z"},
        {{.year = 2026}, "2025-12-31T23:00:00Z"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(oslo.date(row.wall), utc(row.expected));
    }
    auto parts = oslo.components(utc("2026-10-25T01:30:00Z"));
    EXPECT_EQ(parts, (DateComponents{.era = 1, .year = 2026, .month = 10, .day = 25, .hour = 2, .minute = 30, .second = 0,
                                     .weekday = 1, .weekOfYear = 43, .yearForWeekOfYear = 2026}));
    // A day added keeps the wall time across the change, so it lasts 23 hours here.
    EXPECT_EQ(oslo.dateByAdding(CalendarUnit::day, 1, *Date::fromISO8601("2026-03-28T11:00:00.25Z", true)), Date::fromISO8601("2026-03-29T10:00:00.25Z", true));
    EXPECT_EQ(oslo.dateByAdding(CalendarUnit::month, 1, utc("2026-01-31T11:00:00Z")), utc("2026-02-28T11:00:00Z"));
    EXPECT_EQ(oslo.secondsFromGMT(utc("2026-07-01T00:00:00Z")), 7200);
    EXPECT_EQ(oslo.secondsFromGMT(utc("2026-01-01T00:00:00Z")), 3600);
}

TEST(Calendar, WeeksStartOnTheLocalesFirstWeekday) {
    struct Row {
        const char* locale;
        const char* zone;
        const char* moment;
        const char* start;
        double hours;
    };
    const Row rows[] = {
        {"de_DE", "Europe/Berlin", "2026-12-16T12:00:00Z", "2026-12-13T23:00:00Z", 168},  // Monday 14th
        {"en_US", "America/New_York", "2026-12-16T12:00:00Z", "2026-12-13T05:00:00Z", 168},  // Sunday 13th
        {"nb_NO", "Europe/Oslo", "2026-03-29T12:00:00Z", "2026-03-22T23:00:00Z", 167},
        {"nb_NO", "Europe/Oslo", "2026-03-22T23:00:00Z", "2026-03-22T23:00:00Z", 167},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.moment);
        auto week = Calendar::make(row.locale, row.zone).dateInterval(CalendarUnit::weekOfYear, utc(row.moment));
        ASSERT_TRUE(week);
        EXPECT_EQ(week->start, utc(row.start));
        EXPECT_EQ(week->duration, row.hours * 3600);
    }
    auto month = Calendar::make("nb_NO", "Europe/Oslo").dateInterval(CalendarUnit::month, utc("2026-03-15T00:00:00Z"));
    ASSERT_TRUE(month);
    EXPECT_EQ(month->start, utc("2026-02-28T23:00:00Z"));
    EXPECT_EQ(month->end(), utc("2026-03-31T22:00:00Z"));
    auto year = Calendar::make("nb_NO", "Europe/Oslo").dateInterval(CalendarUnit::year, utc("2026-06-15T00:00:00Z"));
    ASSERT_TRUE(year);
    EXPECT_EQ(year->start, utc("2025-12-31T23:00:00Z"));
    EXPECT_EQ(year->end(), utc("2026-12-31T23:00:00Z"));
}

TEST(Calendar, NextDateSearchesForwardOverTheWallClock) {
    const Calendar oslo = Calendar::make("nb_NO", "Europe/Oslo");
    const Calendar kolkata = Calendar::make("en_IN", "Asia/Kolkata");
    const DateComponents fivePast{.minute = 0, .second = 5};
    struct Row {
        const Calendar* calendar;
        const char* after;
        DateComponents matching;
        const char* expected;
    };
    const Row rows[] = {
        {&oslo, "2026-12-14T12:34:00Z", fivePast, "2026-12-14T13:00:05Z"},
        {&oslo, "2026-12-14T12:00:05Z", fivePast, "2026-12-14T13:00:05Z"},  // strictly after
        {&oslo, "2026-12-14T12:00:04Z", fivePast, "2026-12-14T12:00:05Z"},
        {&oslo, "2026-12-14T22:30:00Z", fivePast, "2026-12-14T23:00:05Z"},  // across midnight
        {&oslo, "2026-03-29T00:30:00Z", fivePast, "2026-03-29T01:00:00Z"},  // 02:00:05 skipped: 03:00
        {&oslo, "2026-10-25T00:00:06Z", fivePast, "2026-10-25T02:00:05Z"},  // the repeated 02:00:05 is passed over
        {&kolkata, "2026-01-01T00:00:00Z", fivePast, "2026-01-01T00:30:05Z"},
        {&oslo, "2026-12-14T12:00:00Z", {.hour = 9, .minute = 30}, "2026-12-15T08:30:00Z"},
        {&oslo, "2026-12-14T12:00:00Z", {.second = 30}, "2026-12-14T12:00:30Z"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.after) + " -> " + row.expected);
        EXPECT_EQ(row.calendar->nextDate(utc(row.after), row.matching), utc(row.expected));
    }
    EXPECT_EQ(oslo.nextDate(utc("2026-12-14T12:00:00Z"), {}), std::nullopt);
    EXPECT_EQ(oslo.nextDate(utc("2026-12-14T12:00:00Z"), {.minute = 60}), std::nullopt);
}

TEST(Calendar, MomentsBeyondTheCalendarGiveNothingAndNeverCrash) {
    const Calendar oslo = Calendar::make("nb_NO", "Europe/Oslo");
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          1e300, -1e300};
    for (double seconds : bad) {
        SCOPED_TRACE(seconds);
        const Date d = Date::fromSeconds1970(seconds);
        EXPECT_EQ(oslo.components(d), DateComponents{});
        EXPECT_EQ(oslo.dateInterval(CalendarUnit::day, d), std::nullopt);
        EXPECT_EQ(oslo.dateByAdding(CalendarUnit::day, 1, d), std::nullopt);
        EXPECT_EQ(oslo.nextDate(d, {.minute = 0}), std::nullopt);
        EXPECT_EQ(oslo.formatPattern(d, "yyyy"), "");
        EXPECT_EQ(oslo.secondsFromGMT(d), 0);
        EXPECT_FALSE(oslo.isDateInSameDay(d, d));
    }
    EXPECT_EQ(oslo.date({.year = 2'000'000'000}), std::nullopt);
    EXPECT_EQ(oslo.date({.year = 2026, .day = -2'000'000'000}), std::nullopt);
    EXPECT_EQ(oslo.date({.month = 1}), std::nullopt);
    EXPECT_EQ(oslo.dateByAdding(CalendarUnit::year, 2'000'000'000, utc("2026-01-01T00:00:00Z")), std::nullopt);
    // Unknown zones are UTC.
    EXPECT_FALSE(Calendar::knowsTimeZone("Nowhere/Atlantis"));
    EXPECT_EQ(Calendar::make("en_US", "Nowhere/Atlantis").timeZoneIdentifier(), "UTC");
    EXPECT_EQ(Calendar::make("en_US", std::string(5000, 'x')).timeZoneIdentifier(), "UTC");
}

TEST(Calendar, FormatsInTheLocaleCalendarAndZone) {
    const Date moment = utc("2026-12-14T12:05:00Z");
    EXPECT_EQ(Calendar::make("de_DE", "Europe/Berlin").formatSkeleton(moment, "jmm"), "13:05");
    EXPECT_EQ(Calendar::make("en_US", "America/New_York").formatPattern(moment, "yyyy-MM-dd HH:mm"), "2026-12-14 07:05");
    EXPECT_EQ(Calendar::make("th_TH", "Asia/Bangkok").formatPattern(moment, "y"), "2569");
    EXPECT_EQ(Calendar::make("nb_NO", "Europe/Oslo").formatSkeleton(moment, "EEEEdMMMM"), "mandag 14. desember");
    EXPECT_EQ(Calendar::make("nb_NO", "Europe/Oslo").withTimeZone("Asia/Tokyo").formatPattern(moment, "HH:mm"), "21:05");
    EXPECT_EQ(Calendar::make("nb_NO", "Europe/Oslo"), Calendar::make("nb_NO.UTF-8", "Europe/Oslo"));
    EXPECT_FALSE(Calendar::make("nb_NO", "Europe/Oslo") == Calendar::make("nb_NO", "Asia/Tokyo"));
}

TEST(Calendar, ShortTimeFollowsTheLocale) {
    const Date moment = utc("2026-12-14T12:05:00Z");
    struct Row {
        const char* locale;
        const char* zone;
        const char* expected;
    };
    const Row rows[] = {
        {"en_US", "America/New_York", "7:05\u202fAM"},  // narrow no-break space before the day period
        {"en_US", "Asia/Tokyo", "9:05\u202fPM"},
        {"en_GB", "Europe/London", "12:05"},
        {"de_DE.UTF-8", "Europe/Berlin", "13:05"},
        {"ja_JP", "Asia/Tokyo", "21:05"},
        {"ko_KR", "Asia/Seoul", "\uc624\ud6c4 9:05"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " " + r.zone);
        EXPECT_EQ(Calendar::make(r.locale, r.zone).formatShortTime(moment), r.expected);
    }
    EXPECT_EQ(Calendar::make("en_US", "UTC").formatShortTime(Date{std::nan("")}), "");
    EXPECT_EQ(Calendar::make("en_US", "UTC").formatShortTime(Date{1e300}), "");
}

TEST(LocalizedStandardCompare, OrdersNamesAsFileBrowsersDo) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    const Row rows[] = {
        {"Item 2", "Item 10", -1}, {"a2", "a10", -1},        {"a02x", "a2y", -1},     {"item", "ITEM", 0},
        {"Élan", "élan", 0},       {"ÉLAN", "élan 2", -1},   {"Straße", "STRASSE", 0}, {"b", "a", 1},
        {"", "a", -1},             {"abc", "ab", 1},          {"007", "7", 0},          {"x\xff", "x\xef\xbf\xbd", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(platform::unicode::localizedStandardCompare(row.a, row.b), row.expected);
        EXPECT_EQ(platform::unicode::localizedStandardCompare(row.b, row.a), -row.expected);
    }
}

}  // namespace calendar_test
