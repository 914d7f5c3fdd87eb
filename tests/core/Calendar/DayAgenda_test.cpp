/*
 * Tests how a day's calendar entries are chosen, ordered and timed, along with the JSON form of an
 * entry and the reading of calendar colours. Entries pass through today(), which cuts the list to
 * one local day and drops hidden calendars, and its result can go on to next(), countdown() and
 * nextChange(). Each call receives the current moment as an argument, so no test depends on the
 * real clock. The day's limits come from a calendar set to Oslo, where midnight is not midnight
 * UTC and two days a year are not 24 hours long.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/Calendar/CalendarColor.h"
#include "core/Calendar/DayAgenda.h"

namespace tolvin::day_agenda_test {

using platform::Date;

// Throws on text that is not a readable date, so a typing error in a row ends the test instead of
// giving a wrong moment.
Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

// The calendar name serves as both the calendar's ID and its title. Tests that hide a calendar
// therefore do not show which of the two is compared.
CalendarEntry timed(const char* id, Date start, Date end, const char* title = "", const char* calendar = "work") {
    return CalendarEntry(id, title, start, end, false, calendar, calendar, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt);
}

// The end is a fixed 86400 seconds after the start, which matches a calendar day only when the
// clocks do not change in between.
CalendarEntry allDay(const char* id, Date start, const char* calendar = "work") {
    return CalendarEntry(id, "", start, start + 86400, true, calendar, calendar, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt);
}

std::vector<std::string> ids(const std::vector<CalendarEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// Built once on first use and shared by the tests, which only read it.
const platform::text::Calendar& oslo() {
    static const auto cal = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    return cal;
}

// The day runs from local midnight up to, but not including, the next one. An event that merely
// ends at midnight is out, yet one of zero length exactly at midnight is in, so a plain "end after
// midnight" check would lose it. The daylight saving rows fail if the day is taken as 24 hours: on
// the 23-hour day that would let in the event at 22:00Z, which is already tomorrow.
TEST(DayAgendaToday, KeepsWhatOverlapsTheDayAroundMidnightAndDaylightSaving) {
    struct Row {
        const char* name;
        const char* now;
        const char* start;
        const char* end;
        bool kept;
    };
    // Oslo: 2026-12-14 runs 2026-12-13T23:00Z..2026-12-14T23:00Z; 2026-03-29 lasts 23 hours
    // (22:00Z end), 2026-10-25 25 hours (23:00Z end).
    const Row rows[] = {
        {"from 22:00 yesterday to 01:00", "2026-12-14T11:00:00Z", "2026-12-13T21:00:00Z", "2026-12-14T00:00:00Z", true},
        {"from 22:00 yesterday to midnight", "2026-12-14T11:00:00Z", "2026-12-13T21:00:00Z", "2026-12-13T23:00:00Z", false},
        {"from 23:30 to 01:00 tomorrow", "2026-12-14T11:00:00Z", "2026-12-14T22:30:00Z", "2026-12-15T00:00:00Z", true},
        {"zero length at midnight", "2026-12-14T11:00:00Z", "2026-12-13T23:00:00Z", "2026-12-13T23:00:00Z", true},
        {"zero length at the next midnight", "2026-12-14T11:00:00Z", "2026-12-14T23:00:00Z", "2026-12-14T23:00:00Z", false},
        {"zero length a second before midnight", "2026-12-14T11:00:00Z", "2026-12-13T22:59:59Z", "2026-12-13T22:59:59Z", false},
        {"starting at the next midnight", "2026-12-14T11:00:00Z", "2026-12-14T23:00:00Z", "2026-12-15T01:00:00Z", false},
        {"now is midnight itself", "2026-12-13T23:00:00Z", "2026-12-13T23:30:00Z", "2026-12-14T00:00:00Z", true},
        {"now a second before midnight", "2026-12-13T22:59:59Z", "2026-12-13T23:30:00Z", "2026-12-14T00:00:00Z", false},
        {"23-hour day: 23:30 local", "2026-03-29T10:00:00Z", "2026-03-29T21:30:00Z", "2026-03-29T21:45:00Z", true},
        {"23-hour day: next midnight", "2026-03-29T10:00:00Z", "2026-03-29T22:00:00Z", "2026-03-29T22:30:00Z", false},
        {"25-hour day: 23:30 local", "2026-10-25T10:00:00Z", "2026-10-25T22:30:00Z", "2026-10-25T22:45:00Z", true},
        {"25-hour day: next midnight", "2026-10-25T10:00:00Z", "2026-10-25T23:00:00Z", "2026-10-25T23:30:00Z", false},
        {"25-hour day: the repeated hour", "2026-10-25T10:00:00Z", "2026-10-25T01:15:00Z", "2026-10-25T01:20:00Z", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing is hidden here, so the size depends on the overlap alone.
        const auto today = DayAgenda::today({timed("e", utc(row.start), utc(row.end))}, utc(row.now), oslo(), {});
        EXPECT_EQ(today.size(), row.kept ? 1u : 0u);
    }
}

TEST(DayAgendaToday, OrdersAllDayFirstThenStartThenTitleAndDropsHiddenCalendars) {
    // 08:00Z is 09:00 in Oslo in December.
    const Date nine = utc("2026-12-14T08:00:00Z");
    // The input is deliberately out of order. "item 2" must come before "Item 10", which needs a
    // comparison that ignores case and reads digits as numbers; by plain characters the 1 of 10
    // would sort before the 2.
    const std::vector<CalendarEntry> entries = {
        timed("item10", nine, nine + 1800, "Item 10"),
        timed("early", nine - 3600, nine, "Zulu"),
        timed("item2", nine, nine + 1800, "item 2"),
        allDay("holiday", utc("2026-12-13T23:00:00Z")),
        timed("same-a", nine + 7200, nine + 9000, "Same"),
        timed("same-b", nine + 7200, nine + 9000, "same"),
        timed("private", nine - 7200, nine, "Dentist", "home"),
    };
    EXPECT_EQ(ids(DayAgenda::today(entries, nine, oslo(), {})),
              (std::vector<std::string>{"holiday", "private", "early", "item2", "item10", "same-a", "same-b"}));
    EXPECT_EQ(ids(DayAgenda::today(entries, nine, oslo(), {"home"})),
              (std::vector<std::string>{"holiday", "early", "item2", "item10", "same-a", "same-b"}));
    const auto hiddenWork = DayAgenda::today(entries, nine, oslo(), {"work"});
    EXPECT_EQ(ids(hiddenWork), std::vector<std::string>{"private"});
    // The moment is one second before the private event starts. As next() works on the list it is
    // given, the hidden calendars stay out of it.
    EXPECT_EQ(DayAgenda::next(hiddenWork, nine - 7200 - 1)->id, "private");
    EXPECT_FALSE(DayAgenda::next(DayAgenda::today(entries, nine, oslo(), {"work", "home"}), nine - 86400 / 2));

    // Nothing in, nothing out; a moment the calendar cannot hold gives an empty day.
    EXPECT_TRUE(DayAgenda::today({}, nine, oslo(), {}).empty());
    EXPECT_FALSE(DayAgenda::next({}, nine));
    EXPECT_FALSE(DayAgenda::countdown({}, nine));
    EXPECT_FALSE(DayAgenda::nextChange({}, nine));
    // A moment that is not a number has no day, so even valid entries give an empty list. The line
    // below covers the reverse, an entry with such dates on a valid day.
    EXPECT_TRUE(DayAgenda::today(entries, Date{std::nan("")}, oslo(), {}).empty());
    EXPECT_TRUE(DayAgenda::today({timed("nan", Date{std::nan("")}, Date{std::nan("")})}, nine, oslo(), {}).empty());
}

// The start belongs to the event and the end does not: at 599.9 seconds a ten-minute meeting is
// still on, at 600 it is past.
TEST(DayAgendaPhase, FollowsStartAndEnd) {
    const Date start = utc("2026-12-14T08:00:00Z");
    const CalendarEntry meeting = timed("m", start, start + 600);
    const CalendarEntry backwards = timed("b", start, start - 600);
    // The constructor raises an end before the start to the start. The entry then has zero length,
    // so it goes from upcoming straight to past and is never "now".
    EXPECT_EQ(backwards.end, start);
    struct Row {
        const CalendarEntry* entry;
        double offset;
        EventPhase phase;
    };
    // This holiday ended two days before the base moment, yet its phase is "now" there and ten
    // days later. An all-day entry's phase does not look at the clock; choosing the right day is
    // left to today().
    const CalendarEntry holiday = allDay("h", start - 86400 * 3);
    const Row rows[] = {
        {&meeting, -0.001, EventPhase::upcoming}, {&meeting, 0, EventPhase::now},       {&meeting, 599.9, EventPhase::now},
        {&meeting, 600, EventPhase::past},        {&backwards, -1, EventPhase::upcoming}, {&backwards, 0, EventPhase::past},
        {&holiday, 0, EventPhase::now},           {&holiday, 86400 * 10, EventPhase::now},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry->id + " " + std::to_string(row.offset));
        EXPECT_EQ(DayAgenda::phase(*row.entry, start + row.offset), row.phase);
    }
}

TEST(DayAgendaCountdown, CountsTheLastTenMinutesAndFindsTheNextChange) {
    const Date now = utc("2026-12-14T08:00:00Z");
    // The lead is the number of seconds until the event starts, and empty minutes mean that no
    // countdown is shown.
    struct Row {
        double lead;
        std::optional<int> minutes;
        double change;  // seconds after now
    };
    // The count is the lead divided by 60 and rounded up, shown from 600 seconds down. A lead of
    // 61 gives 2 and changes after 1 second, when exactly 60 are left. Above 600 the next change
    // is the opening of the countdown, so 3600 gives 3000.
    const Row rows[] = {
        {600, 10, 60},   {600.5, std::nullopt, 0.5}, {3600, std::nullopt, 3000}, {61, 2, 1},  {120, 2, 60},
        {60.5, 2, 0.5},  {60, 1, 60},                 {0.2, 1, 0.2},             {599, 10, 59},
        // The count drops when the lead passes a whole minute, however small the remainder.
        {540.3, 10, 0.3}, {480.3, 9, 0.3}, {480.5, 9, 0.5}, {120.25, 3, 0.25},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lead);
        const std::vector<CalendarEntry> list = {timed("next", now + row.lead, now + row.lead + 1800)};
        EXPECT_EQ(DayAgenda::countdownMinutes(list[0], now), row.minutes);
        const auto countdown = DayAgenda::countdown(list, now);
        EXPECT_EQ(countdown ? std::optional(countdown->minutes) : std::nullopt, row.minutes);
        const auto change = DayAgenda::nextChange(list, now);
        ASSERT_TRUE(change);
        // The tolerance absorbs the rounding of fractions such as 0.3 once they are added to a
        // large number of seconds.
        EXPECT_NEAR(*change - now, row.change, 1e-5);
        // Just after the change the rounded-up count is one lower (or the countdown opens).
        if (row.minutes) {
            // The probe lies a millisecond past the change, so rounding cannot leave it on the
            // near side. From a count of 1 the next step is the start itself, after which there is
            // no count.
            EXPECT_EQ(DayAgenda::countdownMinutes(list[0], *change + 1e-3),
                      *row.minutes > 1 ? std::optional(*row.minutes - 1) : std::nullopt);
        } else {
            // A lead of 600.5 has by now shrunk to 599.999, which rounds up to 10.
            EXPECT_EQ(DayAgenda::countdownMinutes(list[0], *change + 1e-3), 10);
        }
    }
    // Only the next timed event counts down; one that has begun never does.
    const std::vector<CalendarEntry> list = {timed("later", now + 300, now + 900), timed("begun", now - 1, now + 600),
                                             timed("sooner", now + 120, now + 900), timed("tie", now + 120, now + 900),
                                             allDay("holiday", now - 3600)};
    // The list is not sorted and "later" stands first, so next() has to look for the earliest
    // start. Of the two that start together, "sooner" is expected.
    EXPECT_EQ(DayAgenda::next(list, now)->id, "sooner");
    EXPECT_EQ(DayAgenda::countdown(list, now)->entry.id, "sooner");
    EXPECT_FALSE(DayAgenda::countdownMinutes(list[4], now));
    EXPECT_FALSE(DayAgenda::countdownMinutes(list[1], now));
    // The event that has begun ends in ten minutes, but its end is not reported as a change;
    // nextChange() looks only at starts still to come.
    EXPECT_FALSE(DayAgenda::nextChange({list[1], list[4]}, now));
    // Even a day ahead, before the holiday starts, an all-day entry is not a next event.
    EXPECT_FALSE(DayAgenda::next({list[4]}, now - 86400));
}

TEST(CalendarEntryCoding, RoundTripsAndKeepsWhatItReads) {
    const CalendarEntry full("id", "Title", Date::fromReferenceDate(100), Date::fromReferenceDate(200), false, "cal",
                             "Cal", "#1BADF8", "Room", "Notes", "https://zoom.us/j/1");
    EXPECT_EQ(nlohmann::json(full).get<CalendarEntry>(), full);
    // The optional fields are absent. Writing the entry back must leave them out again, as a null
    // in their place would break the comparison with this document. Times are seconds from the
    // reference date.
    const auto sparse = nlohmann::json::parse(
        R"({"id":"a","title":"","start":50,"end":10,"isAllDay":true,"calendarID":"","calendarTitle":""})");
    const auto read = sparse.get<CalendarEntry>();
    EXPECT_EQ(read.end, Date::fromReferenceDate(10));  // decoding keeps an end before the start
    EXPECT_FALSE(read.colorHex);
    EXPECT_EQ(nlohmann::json(read), sparse);
    // An id alone is not enough: the other fields of the sparse document have no defaults to fall
    // back on.
    EXPECT_THROW(nlohmann::json::parse(R"({"id":"a"})").get<CalendarEntry>(), nlohmann::json::exception);
}

TEST(CalendarColor, TextsToSRGBAndBackToHex) {
    EXPECT_EQ(CalendarColor::hex({27 / 255.0, 173 / 255.0, 248 / 255.0}), "#1BADF8");
    // 0.5 times 255 is 127.5, which rounds up to 128, or 80 in hex.
    EXPECT_EQ(CalendarColor::hex({0.5, 0, 1}), "#8000FF");
    // Values outside 0 to 1 are clamped, and 0.0019 times 255 is about 0.48, which rounds to 0.
    // Something that is not a number cannot be clamped, so the next line expects no text at all.
    EXPECT_EQ(CalendarColor::hex({-0.2, 1.5, 0.0019}), "#00FF00");
    EXPECT_EQ(CalendarColor::hex({std::nan(""), 0, 0}), std::nullopt);
    struct Row {
        const char* text;
        std::optional<std::string> hex;
    };
    // Short forms double each digit, so "fa0" is FFAA00. With twelve digits each channel has four,
    // and 1b1b comes out as 1B. Numbers may have a fraction, 12.5 giving 13 or 0D, but a value out
    // of range refuses the whole text instead of being clamped as hex() does.
    const Row rows[] = {
        {"#1badf8", "#1BADF8"},      {"  #1BADF8\n", "#1BADF8"},     {"#fa0", "#FFAA00"},
        {"#1b1bADADf8f8", "#1BADF8"}, {"rgb(27,173,248)", "#1BADF8"}, {"rgb( 27 , 173 , 248 )", "#1BADF8"},
        {"rgb(50%, 0%, 100%)", "#8000FF"}, {"rgb(12.5,0,0)", "#0D0000"},
        {"#1badf", std::nullopt},     {"#1badfg", std::nullopt},     {"1badf8", std::nullopt},
        {"blue", std::nullopt},       {"rgb(256,0,0)", std::nullopt}, {"rgb(1,2)", std::nullopt},
        {"rgb(1,2,3,4)", std::nullopt}, {"rgb(-1,2,3)", std::nullopt}, {"rgb(1,,3)", std::nullopt},
        {"rgba(1,2,3,0.5)", std::nullopt}, {"", std::nullopt},        {"#", std::nullopt},
        {"rgb(1.2.3,0,0)", std::nullopt}, {"rgb(101%,0,0)", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto rgb = CalendarColor::parse(row.text);
        EXPECT_EQ(rgb ? CalendarColor::hex(*rgb) : std::nullopt, row.hex);
    }
}

}  // namespace tolvin::day_agenda_test
