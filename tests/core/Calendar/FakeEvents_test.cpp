/*
 * Checks how a small JSON document is turned into calendar entries placed around a given moment.
 * parse() receives the text, the moment and a calendar, which turns clock times into instants and
 * finds the local midnights for all-day events. A document is taken whole or refused whole with a
 * DecodingError, while a clock time that cannot be read only falls back to the next way of placing
 * the event. clockTime(), the reader of those texts, has its own table at the end.
 */
#include <gtest/gtest.h>

#include "core/Calendar/FakeEvents.h"

namespace tolvin::fake_events_test {

using platform::Date;

Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

// Made once and shared. The zone matters: 9:30 in these documents is 08:30Z in December.
const platform::text::Calendar& oslo() {
    static const auto cal = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    return cal;
}

// A readable clock time wins over startIn, startIn wins over the moment itself, and allDay
// overrides them all. The length is 30 minutes unless given, and a negative one becomes zero, so
// an end never lies before its start.
TEST(FakeEvents, PlacesEventsAroundTheReferenceMoment) {
    struct Row {
        const char* name;
        const char* now;
        const char* event;
        const char* start;
        const char* end;
        bool allDay;
    };
    // startIn and minutes may be fractions: -1.5 from 11:07:30 is 11:06:00, and half a minute
    // later is 11:06:30. On 29 March 2:30 does not exist in Oslo and moves to 01:00Z, which is
    // 3:00 local. On 25 October it occurs twice and the first one, 00:30Z, is taken.
    const Row rows[] = {
        {"clock time", "2026-12-14T11:07:30Z", R"({"title":"a","start":"9:30","minutes":15})", "2026-12-14T08:30:00Z",
         "2026-12-14T08:45:00Z", false},
        {"clock time wins", "2026-12-14T11:07:30Z", R"({"title":"a","start":"09:30","startIn":5})", "2026-12-14T08:30:00Z",
         "2026-12-14T09:00:00Z", false},
        {"unreadable clock time", "2026-12-14T11:07:30Z", R"({"title":"a","start":"25:00","startIn":10})",
         "2026-12-14T11:17:30Z", "2026-12-14T11:47:30Z", false},
        {"startIn", "2026-12-14T11:07:30Z", R"({"title":"a","startIn":-1.5,"minutes":0.5})", "2026-12-14T11:06:00Z",
         "2026-12-14T11:06:30Z", false},
        {"neither", "2026-12-14T11:07:30Z", R"({"title":"a"})", "2026-12-14T11:07:30Z", "2026-12-14T11:37:30Z", false},
        {"negative minutes", "2026-12-14T11:07:30Z", R"({"title":"a","startIn":1,"minutes":-5})", "2026-12-14T11:08:30Z",
         "2026-12-14T11:08:30Z", false},
        {"all day", "2026-12-14T11:07:30Z", R"({"title":"a","allDay":true,"start":"9:30"})", "2026-12-13T23:00:00Z",
         "2026-12-14T23:00:00Z", true},
        {"all day, 23 hours", "2026-03-29T11:00:00Z", R"({"title":"a","allDay":true})", "2026-03-28T23:00:00Z",
         "2026-03-29T22:00:00Z", true},
        {"skipped clock time", "2026-03-29T11:00:00Z", R"({"title":"a","start":"2:30"})", "2026-03-29T01:00:00Z",
         "2026-03-29T01:30:00Z", false},
        {"repeated clock time", "2026-10-25T11:00:00Z", R"({"title":"a","start":"2:30"})", "2026-10-25T00:30:00Z",
         "2026-10-25T01:00:00Z", false},
        {"allDay false", "2026-12-14T11:07:30Z", R"({"title":"a","allDay":false,"start":"0:00","minutes":null})",
         "2026-12-13T23:00:00Z", "2026-12-13T23:30:00Z", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row holds one event, wrapped here into a full document. An all-day event ends at
        // the next local midnight, so on the March day it lasts 23 hours rather than a fixed 86400
        // seconds.
        const auto entries = FakeEvents::parse(std::string(R"({"events":[)") + row.event + "]}", utc(row.now), oslo());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].start, utc(row.start));
        EXPECT_EQ(entries[0].end, utc(row.end));
        EXPECT_EQ(entries[0].isAllDay, row.allDay);
    }
}

TEST(FakeEvents, CopiesTextFieldsAndNumbersIdsInDocumentOrder) {
    // The second event has only a title, which shows the defaults, and the unknown key "extra"
    // must be ignored.
    const auto entries = FakeEvents::parse(
        R"({"events":[{"title":"Call","startIn":5,"url":"https://zoom.us/j/1","calendar":"Work","color":"#1BADF8",
            "location":"Room","notes":"N"},{"title":"Second"}],"extra":1})",
        utc("2026-12-14T11:00:00Z"), oslo());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], CalendarEntry("fake-0", "Call", utc("2026-12-14T11:05:00Z"), utc("2026-12-14T11:35:00Z"), false,
                                        "Work", "Work", "#1BADF8", "Room", "N", "https://zoom.us/j/1"));
    EXPECT_EQ(entries[0].meeting()->service, MeetingService::zoom);
    // The number is the event's position in the document, counted from 0.
    EXPECT_EQ(entries[1].id, "fake-1");
    EXPECT_EQ(entries[1].calendarID, "Fake");
    EXPECT_EQ(entries[1].calendarTitle, "Fake");
    // An empty list is a valid document, while one without "events" is refused below.
    EXPECT_TRUE(FakeEvents::parse(R"({"events":[]})", utc("2026-12-14T11:00:00Z"), oslo()).empty());
}

TEST(FakeEvents, BadDocumentsThrowAndMakeNothing) {
    // One bad event spoils the document: in the row with two events the first is fine, but the
    // second has no title. A start given as the number 930 is the wrong type and throws, unlike
    // the string "25:00", which falls back. 1e300 is a valid JSON number and is refused all the
    // same.
    const char* bad[] = {
        "not json", "", "[]", "{}", R"({"events":{}})", R"({"events":[{}]})", R"({"events":[{"title":1}]})",
        R"({"events":[{"title":"a"},{"startIn":1}]})", R"({"events":[{"title":"a","startIn":"5"}]})",
        R"({"events":[{"title":"a","allDay":"yes"}]})", R"({"events":[{"title":"a","start":930}]})",
        R"({"events":[{"title":"a","startIn":1e300}]})", R"({"events":[{"title":"a","minutes":1e400}]})",
        R"({"events":[3]})", "{\"events\":[{\"title\":\"\xff\"}]}",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Callers need to catch one type only, whether the text is broken JSON or valid JSON of
        // the wrong shape.
        EXPECT_THROW(FakeEvents::parse(text, utc("2026-12-14T11:00:00Z"), oslo()), FakeEvents::DecodingError);
    }
}

TEST(FakeEvents, ReadsClockTimes) {
    struct Row {
        const char* text;
        std::optional<std::pair<int, int>> time;
    };
    // The results follow one rule: split at the colons, keep the pieces that are whole numbers,
    // and require exactly two, 0 to 23 and 0 to 59. So "9:30:xx" is read because xx drops out,
    // "9:30:15" has three numbers and fails, and "9: 30" fails because the space spoils its second
    // piece.
    const Row rows[] = {
        {"9:30", std::pair{9, 30}},    {"09:30", std::pair{9, 30}},  {"9:30:xx", std::pair{9, 30}},
        {"::9::30::", std::pair{9, 30}}, {"+9:30", std::pair{9, 30}}, {"0:00", std::pair{0, 0}},
        {"23:59", std::pair{23, 59}},  {"930", std::nullopt},        {"24:00", std::nullopt},
        {"9:60", std::nullopt},        {"9:30:15", std::nullopt},    {"-1:30", std::nullopt},
        {"9: 30", std::nullopt},   {"", std::nullopt},           {"+-9:30", std::nullopt},
        {"99999999999:30", std::nullopt}, {"a:b", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FakeEvents::clockTime(row.text), row.time);
    }
}

}  // namespace tolvin::fake_events_test
