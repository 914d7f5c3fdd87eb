/*
 * Checks the calendar store against Evolution Data Server on a private session bus, and, without a
 * server, the functions that clean text and read a single iCalendar event. The fixture writes a
 * calendar and its source description into temporary folders, points the environment at them and
 * only then starts the bus, because the services started from it take over that environment. Store
 * tests ask for a span of time and run the main loop until the snapshot arrives. Changes are made
 * from a separate process, so that the notices come from outside the store.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/calendar/CalendarStore.h"
#include "platform/calendar/ICalEvent.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/RunLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace evolution_calendar_test {

using platform::Date;
using namespace platform::calendar;

// The result of the parse is taken unchecked, so iso must be a well-formed time.
Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

// Both zones are given as yearly rules. On 29 March 2026 Oslo moves to +0200, while New York has
// been at -0400 since the 8th, so 08:00 in New York is 12:00 UTC and 14:00 in Oslo.
const char* const zones = R"(BEGIN:VTIMEZONE
TZID:Europe/Oslo
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE
BEGIN:VTIMEZONE
TZID:America/New_York
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
TZNAME:EDT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
TZNAME:EST
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
END:STANDARD
END:VTIMEZONE
)";

// Sundays in March 2026; the 29th is the day the clocks go forward in Oslo.
const char* const events = R"(BEGIN:VEVENT
UID:weekly
DTSTAMP:20260101T000000Z
DTSTART;TZID=Europe/Oslo:20260301T100000
DTEND;TZID=Europe/Oslo:20260301T103000
RRULE:FREQ=WEEKLY;COUNT=10
EXDATE;TZID=Europe/Oslo:20260322T100000
SUMMARY:Weekly
END:VEVENT
BEGIN:VEVENT
UID:weekly
DTSTAMP:20260101T000000Z
RECURRENCE-ID;TZID=Europe/Oslo:20260329T100000
DTSTART;TZID=Europe/Oslo:20260329T140000
DTEND;TZID=Europe/Oslo:20260329T143000
SUMMARY:Weekly (moved)
END:VEVENT
BEGIN:VEVENT
UID:allday
DTSTAMP:20260101T000000Z
DTSTART;VALUE=DATE:20260329
DTEND;VALUE=DATE:20260330
SUMMARY:Spring
END:VEVENT
BEGIN:VEVENT
UID:floating
DTSTAMP:20260101T000000Z
DTSTART:20260329T030000
DTEND:20260329T040000
SUMMARY:Floating
END:VEVENT
BEGIN:VEVENT
UID:newyork
DTSTAMP:20260101T000000Z
DTSTART;TZID=America/New_York:20260329T080000
DTEND;TZID=America/New_York:20260329T090000
SUMMARY:Stand\, up<RLO> gnirts
LOCATION:https://zoom.us/j/123
DESCRIPTION:Line one\nLine two
URL:https://example.org/agenda
END:VEVENT
)";

// The title carries a right-to-left override, which the store must drop.
std::string withOverride(std::string text) {
    // A raw string takes no escapes, so the events hold a five-character marker that is swapped
    // here for E2 80 AE, the UTF-8 form of U+202E. Only the first marker is replaced, and text
    // without one comes back unchanged.
    const auto at = text.find("<RLO>");
    if (at != std::string::npos) text.replace(at, 5, "\xe2\x80\xae");
    return text;
}

// An expected occurrence, with start and end as UTC times for utc(). The end is exclusive: an
// all-day event ends at the next local midnight.
struct Row {
    const char* title;
    const char* start;
    const char* end;
    bool allDay;
};

// Members are destroyed in reverse order: the bus goes first, then the environment settings, and
// last the folder that the services were using.
class EvolutionStoreTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    std::unique_ptr<testsupport::PrivateSessionBus> bus;

    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the bodies can count on the
        // bus being there.
        if (!std::filesystem::exists("/usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service"))
            GTEST_SKIP() << "Evolution Data Server is not installed";
        for (const char* sub : {"home", "config", "data", "cache", "runtime"})
            std::filesystem::create_directories(dir / sub);
        // A runtime folder is expected to be open to its owner alone.
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        // TZ decides how floating times and whole days are read, so the expected values hold only
        // for Oslo. The memory backend keeps settings out of the user's own store.
        const std::pair<const char*, std::string> vars[] = {
            {"HOME", (dir / "home").string()},        {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()}, {"XDG_CACHE_HOME", (dir / "cache").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()}, {"GSETTINGS_BACKEND", "memory"},
            {"TZ", "Europe/Oslo"},                     {"LC_ALL", "nb_NO.UTF-8"},
        };
        for (const auto& [name, value] : vars) env.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
        // The file's base name is the id of the source: "team" here is the calendar id the tests
        // look for and also the folder name in the data path below.
        dir.write("config/evolution/sources/team.source",
                  "[Data Source]\nDisplayName=Team\nEnabled=true\nParent=local-stub\n\n"
                  "[Calendar]\nBackendName=local\nColor=#1badf8\nSelected=true\n");
        dir.write("data/evolution/calendar/team/calendar.ics",
                  std::string("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n") + zones + withOverride(events) +
                      "END:VCALENDAR\n");
        // The folder of service files lets the bus start the data server when it is first asked
        // for. A bus without it has nothing to start, which the absent-registry test uses.
        bus = std::make_unique<testsupport::PrivateSessionBus>(
            testsupport::PrivateSessionBus::Kind::session, std::vector<std::string>{"/usr/share/dbus-1/services"});
        ASSERT_TRUE(bus->ok());
    }

    // Turns the callback into a plain return value by running the main loop for up to 60 seconds.
    // On a timeout the failure is recorded and an empty snapshot returned, so the caller goes on
    // to its own checks.
    CalendarSnapshot fetch(CalendarStore& store, Date start, Date end) {
        std::optional<CalendarSnapshot> got;
        store.fetch(start, end, [&](CalendarSnapshot s) { got = std::move(s); });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return got.has_value(); }, 60));
        return got.value_or(CalendarSnapshot{});
    }

    // Keeps one calendar's events, earliest first. The order of events with the same start is not
    // fixed by the sort, so the expansion test looks them up by title.
    static std::vector<CalendarEvent> ofCalendar(const CalendarSnapshot& s, const std::string& id) {
        std::vector<CalendarEvent> out;
        for (const auto& e : s.events)
            if (e.calendarID == id) out.push_back(e);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        return out;
    }

    // Tells a calendar that is gone from one that merely has no events in the span.
    static bool hasCalendar(const CalendarSnapshot& s, const std::string& id) {
        return std::any_of(s.calendars.begin(), s.calendars.end(), [&](const auto& c) { return c.id == id; });
    }

    // Runs the Python helper on the "team" calendar with `input` on its standard input. A failed
    // run is recorded here along with its error output, so callers may ignore the status.
    int helper(const std::string& command, const std::string& input = {}) {
        const auto result = platform::runAndCapture("/usr/bin/python3",
                                                    {VANTOR_SOURCE_DIR "/tests/platform/calendar/eds_helper.py", command, "team"},
                                                    platform::dataFromString(input), 60);
        if (!result.succeeded())
            ADD_FAILURE() << platform::stringFromData(result.standardError, false).value_or("");
        return result.status;
    }
};

TEST_F(EvolutionStoreTest, TheDaysOccurrencesComeExpandedInTheirZones) {
    auto backend = evolution();
    ASSERT_EQ(backend.authorizationStatus(), AuthorizationStatus::fullAccess);
    auto store = backend.makeStore();
    // The spring day: 23 hours long in Oslo.
    const auto spring = fetch(*store, utc("2026-03-28T23:00:00Z"), utc("2026-03-29T22:00:00Z"));
    ASSERT_TRUE(hasCalendar(spring, "team"));
    for (const auto& c : spring.calendars)
        if (c.id == "team") {
            EXPECT_EQ(c.title, "Team");
            EXPECT_EQ(c.colorText, "#1badf8");
        }
    // The moved meeting, 14:00 at +0200, stands at 12:00 UTC in place of the series' own 10:00
    // occurrence. The count of four checked below would fail if both came.
    const Row expected[] = {
        {"Spring", "2026-03-28T23:00:00Z", "2026-03-29T22:00:00Z", true},
        {"Floating", "2026-03-29T01:00:00Z", "2026-03-29T02:00:00Z", false},  // 03:00 local, after the jump
        {"Weekly (moved)", "2026-03-29T12:00:00Z", "2026-03-29T12:30:00Z", false},
        {"Stand, up gnirts", "2026-03-29T12:00:00Z", "2026-03-29T13:00:00Z", false},
    };
    const auto got = ofCalendar(spring, "team");
    // Counted before the events go into the map, where two with one title would become one.
    ASSERT_EQ(got.size(), std::size(expected));
    std::map<std::string, CalendarEvent> byTitle;
    for (const auto& e : got) byTitle[e.title] = e;
    for (const auto& row : expected) {
        SCOPED_TRACE(row.title);
        // Needed before the lookup, since operator[] would add an empty event for a missing title.
        ASSERT_TRUE(byTitle.count(row.title));
        const auto& e = byTitle[row.title];
        EXPECT_EQ(e.start, utc(row.start));
        EXPECT_EQ(e.end, utc(row.end));
        EXPECT_EQ(e.isAllDay, row.allDay);
    }
    const auto& meeting = byTitle["Stand, up gnirts"];
    EXPECT_EQ(meeting.location, "https://zoom.us/j/123");
    // In the raw string this is a backslash and an n, which iCalendar reads as a line break; the
    // title's "\," likewise becomes a plain comma.
    EXPECT_EQ(meeting.notes, "Line one\nLine two");
    EXPECT_EQ(meeting.url, "https://example.org/agenda");
    // Ids are distinct and the same on the next read.
    std::set<std::string> ids;
    for (const auto& e : got) ids.insert(e.id);
    EXPECT_EQ(ids.size(), got.size());
    // Compares whole events, ids included, so an id made anew on each read would fail here.
    EXPECT_EQ(ofCalendar(fetch(*store, utc("2026-03-28T23:00:00Z"), utc("2026-03-29T22:00:00Z")), "team"), got);

    // The excluded Sunday has nothing; the one before holds the plain occurrence.
    EXPECT_TRUE(ofCalendar(fetch(*store, utc("2026-03-21T23:00:00Z"), utc("2026-03-22T23:00:00Z")), "team").empty());
    const auto before = ofCalendar(fetch(*store, utc("2026-03-14T23:00:00Z"), utc("2026-03-15T23:00:00Z")), "team");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].title, "Weekly");
    // Two weeks before the change Oslo is still at +0100, so 10:00 local is 09:00 UTC.
    EXPECT_EQ(before[0].start, utc("2026-03-15T09:00:00Z"));
}

TEST_F(EvolutionStoreTest, ChangesFromAnotherProgramAreAnnounced) {
    auto store = evolution().makeStore();
    int notices = 0;
    auto token = store->observeChanges([&] { ++notices; });
    const Date dayStart = utc("2026-04-01T22:00:00Z"), dayEnd = utc("2026-04-02T22:00:00Z");
    // 2 April 2026 is a Thursday, clear of the Sunday series, so an event found later can only be
    // the one added.
    ASSERT_TRUE(ofCalendar(fetch(*store, dayStart, dayEnd), "team").empty());
    helper("add", "BEGIN:VEVENT\nUID:added\nDTSTAMP:20260101T000000Z\nDTSTART:20260402T080000Z\n"
                  "DTEND:20260402T090000Z\nSUMMARY:Added\nEND:VEVENT\n");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return notices > 0; }, 30));
    const auto added = ofCalendar(fetch(*store, dayStart, dayEnd), "team");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].title, "Added");

    // Reset so that the next wait needs a notice that comes after this point.
    notices = 0;
    // Takes away the calendar itself and not just the event, hence the check that "team" is no
    // longer listed.
    helper("remove");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return notices > 0; }, 30));
    const auto after = fetch(*store, dayStart, dayEnd);
    EXPECT_FALSE(hasCalendar(after, "team"));
    EXPECT_TRUE(ofCalendar(after, "team").empty());
}

// Each entry in /proc/self/task is one thread of this process, and the iterator leaves out "." and
// "..".
std::size_t threadCount() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(EvolutionStoreAbsent, NoRegistryOnTheBusIsRestrictedAndStartsNoThread) {
    testsupport::PrivateSessionBus bus;  // no service folders: nothing to activate
    ASSERT_TRUE(bus.ok());
    // Counted once the bus is up, so that any thread started for it is in both numbers.
    const auto before = threadCount();
    EXPECT_EQ(evolution().authorizationStatus(), AuthorizationStatus::restricted);
    EXPECT_EQ(threadCount(), before);
    // The second case has no bus to connect to at all, and must give the same answer as a bus
    // without the registry.
    testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/bus"));
    EXPECT_EQ(evolution().authorizationStatus(), AuthorizationStatus::restricted);
}

TEST(CleanText, RepairsAndDropsControlAndDirectionCharacters) {
    // Tab and line break stay while other control characters go, U+0085 among them. Overrides and
    // isolates are dropped, but the mark U+200F is kept. A byte that is not UTF-8 becomes U+FFFD.
    // The literal before "evil" is split because a hex escape would otherwise take in the "e".
    const std::pair<const char*, const char*> rows[] = {
        {"plain", "plain"},
        {"tab\there\nline", "tab\there\nline"},
        {"bell\a null\x01 del\x7f", "bell null del"},
        {"c1 \xc2\x85 next", "c1  next"},
        {"\xe2\x80\xae" "evil\xe2\x80\xac", "evil"},
        {"iso \xe2\x81\xa6x\xe2\x81\xa9", "iso x"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"mark \xe2\x80\x8f stays", "mark \xe2\x80\x8f stays"},
    };
    for (auto [in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_EQ(cleanText(in), out);
    }
}

}  // namespace evolution_calendar_test

namespace evolution_calendar_test {

TEST(EventFromICalendar, ReadsOneOccurrenceAsTheStoreDoes) {
    const auto oslo = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    struct Row {
        const char* name;
        const char* body;  // the VEVENT's lines between UID and END
        const char* start;
        const char* end;
        bool allDay;
    };
    // Oslo is at +0100 in December, so 09:00 local is 08:00 UTC. Without an end, a date lasts one
    // local day and a timed event has no length; an end before the start is moved to the start.
    const Row rows[] = {
        {"utc", "DTSTART:20261214T080000Z\nDTEND:20261214T083000Z\n", "2026-12-14T08:00:00Z", "2026-12-14T08:30:00Z", false},
        {"floating is local", "DTSTART:20261214T090000\nDTEND:20261214T093000\n", "2026-12-14T08:00:00Z",
         "2026-12-14T08:30:00Z", false},
        {"a date is a local day", "DTSTART;VALUE=DATE:20261214\n", "2026-12-13T23:00:00Z", "2026-12-14T23:00:00Z", true},
        {"a date on the short day", "DTSTART;VALUE=DATE:20260329\nDTEND;VALUE=DATE:20260330\n", "2026-03-28T23:00:00Z",
         "2026-03-29T22:00:00Z", true},
        {"an end before the start", "DTSTART:20261214T080000Z\nDTEND:20261214T070000Z\n", "2026-12-14T08:00:00Z",
         "2026-12-14T08:00:00Z", false},
        {"no end", "DTSTART:20261214T080000Z\n", "2026-12-14T08:00:00Z", "2026-12-14T08:00:00Z", false},
        {"an unknown zone reads as local", "DTSTART;TZID=Nowhere/Atlantis:20261214T090000\n", "2026-12-14T08:00:00Z",
         "2026-12-14T08:00:00Z", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto event = eventFromICalendar(std::string("BEGIN:VEVENT\nUID:u/1\n") + row.body + "END:VEVENT\n", "src", oslo);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->start, utc(row.start));
        EXPECT_EQ(event->end, utc(row.end));
        EXPECT_EQ(event->isAllDay, row.allDay);
        EXPECT_EQ(event->calendarID, "src");
        // The id joins source, UID and start in seconds with slashes, here src/u%2F1/1797235200
        // for 08:00 UTC. The slash within the UID is escaped so that it cannot pass for a
        // separator.
        EXPECT_EQ(event->id, "src/u%2F1/" + std::to_string(static_cast<long long>(utc(row.start).secondsSince1970)));
    }
    // The event may also come wrapped in a VCALENDAR. Its title goes through the same repairs as
    // cleanText: the override is dropped and the stray byte replaced.
    const auto texts = eventFromICalendar(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:t\nDTSTART:20261214T080000Z\nSUMMARY:\xe2\x80\xae" "abc\\, \xff\n"
        "LOCATION:Room\nURL:https://meet.google.com/abc-defg-hij\nEND:VEVENT\nEND:VCALENDAR\n",
        "src", oslo);
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->title, "abc, \xef\xbf\xbd");
    EXPECT_EQ(texts->location, "Room");
    // A missing DESCRIPTION is absent, not an empty string.
    EXPECT_EQ(texts->notes, std::nullopt);
    EXPECT_EQ(texts->url, "https://meet.google.com/abc-defg-hij");
    // Each of these lacks a VEVENT with a readable start: two hold no component, one has no
    // DTSTART, one is a to-do, and one has letters in its date.
    for (const char* bad : {"", "garbage", "BEGIN:VEVENT\nUID:x\nEND:VEVENT\n", "BEGIN:VTODO\nDTSTART:20261214T080000Z\nEND:VTODO\n",
                            "BEGIN:VEVENT\nDTSTART:2026XX14T080000Z\nEND:VEVENT\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(eventFromICalendar(bad, "src", oslo));
    }
}

}  // namespace evolution_calendar_test
