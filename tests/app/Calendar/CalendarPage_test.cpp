// The calendar page's rules by tables, and the page itself drawn to PNG on the virtual clock, small
// and large, at scales 1 and 2, over a calendar service with a fake store.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "CalendarFixture.h"
#include "app/Calendar/CalendarPage.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"
#include "platform/workspace/Workspace.h"
#include "support/doubles/FakeWorkspace.h"

namespace tolvin::calendar_page_test {

namespace ui = platform::ui;
namespace rules = CalendarPageRules;
using platform::Color;
using platform::Date;
using platform::Point;
using platform::calendar::AuthorizationStatus;
using testing::CalendarFixture;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/calendar";

// value() throws on text that does not parse, so a mistyped date stops the test instead of moving
// it to another time.
Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

// The id serves as the title too, and the length in minutes sets the end: 30 puts it 1800 seconds
// after the start.
CalendarEntry entry(std::string id, Date start, double minutes, bool allDay = false,
                    std::optional<std::string> location = std::nullopt, std::string calendarTitle = "Work",
                    std::optional<std::string> notes = std::nullopt) {
    return CalendarEntry(id, id, start, start + minutes * 60, allDay, "work", std::move(calendarTitle), std::nullopt,
                         std::move(location), std::move(notes), std::nullopt);
}

// --- Rules ------------------------------------------------------------------------------------

TEST(CalendarColor, ReadsSixHexDigitsAfterOneHashAndNothingElse) {
    struct Row {
        std::optional<std::string> text;
        std::optional<std::uint32_t> rgb;
    };
    // Several refused rows have exactly six characters after the optional hash, so length alone
    // cannot decide. The last has three two-byte characters, which is six bytes and still no hex
    // digit.
    const Row rows[] = {
        {"#FF0000", 0xFF0000},
        {" \tff0000 \t", 0xFF0000},
        {"1badf8", 0x1BADF8},
        {"+FF000", 0x0FF000},   // the number parser's one leading plus
        {"#+00001", 0x000001},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"#FFF", std::nullopt},
        {"#FF00000", std::nullopt},
        {"#GG0000", std::nullopt},
        {"##FF000", std::nullopt},
        {"++FF00", std::nullopt},
        {"-FF000", std::nullopt},
        {"0x1234", std::nullopt},
        {"\n#FF0000", std::nullopt},  // line breaks are not trimmed
        {"#FF 000", std::nullopt},
        {"#\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.value_or("(none)"));
        const auto c = calendarColor(row.text);
        // Leaves the test if only one side has a value, so row.rgb is known to be filled wherever
        // c is.
        ASSERT_EQ(c.has_value(), row.rgb.has_value());
        if (c) {
            EXPECT_EQ(*c, Color::hex(*row.rgb));
        }
    }
}

TEST(CalendarPageRules, VisibleKeepsWhatIsStillToComeElseTheLatest) {
    // An entry is past once its end is, not its start: p3 began an hour ago and lasted 30 minutes,
    // so it is over, while run began a minute ago and has 29 left.
    const Date t = utc("2026-12-14T12:00:00Z");
    // In the day's order: an all-day entry, three past ones, one running, one ahead.
    const std::vector<CalendarEntry> day{entry("all", utc("2026-12-14T00:00:00Z"), 1440, true),
                                         entry("p1", t - 3 * 3600, 30), entry("p2", t - 2 * 3600, 30),
                                         entry("p3", t - 3600, 30), entry("run", t - 60, 30), entry("next", t + 600, 30)};
    // Four entries are over and one is ten minutes ahead. A limit of 3 cannot be filled from what
    // is left, so the choice falls back to the last three of the day, past or not.
    const std::vector<CalendarEntry> fivePastOneAhead{entry("a", t - 5 * 3600, 30), entry("b", t - 4 * 3600, 30),
                                                      entry("c", t - 3 * 3600, 30), entry("d", t - 2 * 3600, 30),
                                                      entry("e", t + 600, 30)};
    struct Row {
        const char* name;
        const std::vector<CalendarEntry>* entries;
        int limit;
        std::vector<std::string> ids;
    };
    const Row rows[] = {
        {"all fit, past included", &day, 6, {"all", "p1", "p2", "p3", "run", "next"}},
        {"not past ones fill the limit", &day, 3, {"all", "run", "next"}},
        {"the first of the not past ones", &day, 2, {"all", "run"}},
        {"too few ahead: the day's last ones", &fivePastOneAhead, 3, {"c", "d", "e"}},
        {"nothing", &fivePastOneAhead, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> ids;
        // Collects the ids in the order returned, so the comparison checks the order as well as
        // the choice.
        for (const auto& e : rules::visible(*row.entries, t, row.limit)) ids.push_back(e.id);
        EXPECT_EQ(ids, row.ids);
    }
}

TEST(CalendarPageRules, MinutesAndBadgesRoundUpAndStopAtTheHour) {
    const Date t = utc("2026-12-14T12:00:00Z");
    struct Row {
        const char* name;
        CalendarEntry e;
        std::optional<int> minutes;
        std::optional<std::string> badge;
    };
    // Part minutes round up: 30 s is 1 and 3601 s is 61, one past the last minute that gets a
    // badge. The last two rows hold starts that no int can express, NaN and 1e300, where a plain
    // conversion would be undefined behaviour, so nothing may come back.
    const Row rows[] = {
        {"30 s ahead", entry("a", t + 30, 30), 1, "in 1 min"},
        {"12 min ahead", entry("a", t + 720, 30), 12, "in 12 min"},
        {"an hour ahead", entry("a", t + 3600, 30), 60, "in 60 min"},
        {"an hour and a second", entry("a", t + 3601, 30), 61, std::nullopt},
        {"starts now", entry("a", t, 30), std::nullopt, "Now"},
        {"began a minute ago", entry("a", t - 60, 30), std::nullopt, "Now"},
        {"over", entry("a", t - 3600, 30), std::nullopt, std::nullopt},
        {"all day", entry("a", utc("2026-12-14T00:00:00Z"), 1440, true), std::nullopt, std::nullopt},
        {"no date", entry("a", Date{std::nan("")}, 30), std::nullopt, std::nullopt},
        {"far off", entry("a", Date{1e300}, 30), std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rules::minutesLeft(row.e, t), row.minutes);
        EXPECT_EQ(rules::badge(row.e, t), row.badge);
    }
}

TEST(CalendarPageRules, DetailPrefersTheMeetingOverAnAddressThenTheRoomThenTheCalendar) {
    const Date t = utc("2026-12-14T12:00:00Z");
    const std::string zoom = "https://zoom.us/j/123";
    struct Row {
        const char* name;
        CalendarEntry e;
        std::optional<std::string> detail;
    };
    // The same meeting address gives different results by where it stands: as the location it is
    // replaced by the service's name, but in the notes it yields to a room. Locations are trimmed
    // first, so one of only white space counts as none, and an empty calendar title leaves nothing
    // to show.
    const Row rows[] = {
        {"location is the meeting address", entry("a", t, 30, false, "  " + zoom + "\n"), "Zoom"},
        {"meeting in the notes, no location", entry("a", t, 30, false, std::nullopt, "Work", "Join: " + zoom), "Zoom"},
        {"meeting in the notes, a room", entry("a", t, 30, false, " Room 4 \n", "Work", zoom), "Room 4"},
        {"a room", entry("a", t, 30, false, "Room 4"), "Room 4"},
        {"blank location: the calendar", entry("a", t, 30, false, " \n\t"), "Work"},
        {"nothing at all", entry("a", t, 30, false, std::nullopt, ""), std::nullopt},
        {"a web address that is no meeting", entry("a", t, 30, false, "http://example.org/room"),
         "http://example.org/room"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rules::detail(row.e), row.detail);
    }
}

TEST(CalendarPageRules, DatesAndTimesComeFromTheCalendarsLocaleAndZone) {
    const auto oslo = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    const auto us = platform::text::Calendar::make("en_US", "UTC");
    const Date t = utc("2026-12-14T09:05:00Z");  // 10:05 in Oslo, a Monday
    // The flag asks for the end time as well; an all-day entry ignores it and has no clock time at
    // all.
    EXPECT_EQ(rules::timeText(entry("a", t, 30), false, oslo), "10:05");
    EXPECT_EQ(rules::timeText(entry("a", t, 30), true, oslo), "10:05 \u2013 10:35");
    EXPECT_EQ(rules::timeText(entry("a", t, 30, true), true, oslo), "All day");
    EXPECT_EQ(rules::weekdayText(t, us), "MON");
    EXPECT_EQ(rules::dayText(t, us), "14");
    EXPECT_EQ(rules::monthText(t, us), "Dec");
    const std::string usTime = rules::timeText(entry("a", t, 30), false, us);
    // rfind from position 0 tests for a prefix. AM is looked for separately, which leaves open
    // what kind of space the locale's data puts before it.
    EXPECT_EQ(usTime.rfind("9:05", 0), 0u) << usTime;
    EXPECT_NE(usTime.find("AM"), std::string::npos) << usTime;
    // The widest times each locale writes: one- and two-digit hours, morning and afternoon.
    const auto usShapes = rules::widestTimeTexts(false, us, t);
    // Two hour widths times two halves of the day make four texts, written with zeros for digits.
    // The 24-hour locale below needs just one, as its hours have two digits and no AM or PM.
    EXPECT_EQ(usShapes.size(), 4u);
    for (const auto& shape : usShapes) EXPECT_EQ(shape.find_first_of("123456789"), std::string::npos) << shape;
    EXPECT_EQ(rules::widestTimeTexts(true, oslo, t), std::vector<std::string>{"00:00 \u2013 00:00"});

    // Across a month's end, in a zone whose midnight is not UTC's.
    std::vector<std::string> days;
    // 10:00 UTC is 11:00 on 1 January in Oslo, and the wheel takes three days on either side of
    // it. The day numbers are read with the same calendar, since an Oslo midnight is still the day
    // before in UTC.
    for (const auto& d : rules::wheelDays(utc("2027-01-01T10:00:00Z"), oslo)) days.push_back(rules::dayText(d.date, oslo));
    EXPECT_EQ(days, (std::vector<std::string>{"29", "30", "31", "1", "2", "3", "4"}));
    EXPECT_EQ(rules::minuteStart(utc("2026-12-14T09:05:00Z") + 42.5), utc("2026-12-14T09:05:00Z"));
}

// --- The page ----------------------------------------------------------------------------------

// A workspace that has a settings pane for every address.
class SettingsWorkspace final : public platform::Workspace {
public:
    std::optional<std::vector<platform::RunningApplication>> runningApplications(const std::string&) const override {
        return std::nullopt;
    }
    std::optional<platform::RunningApplication> frontmostApplication() const override { return std::nullopt; }
    bool activate(const platform::RunningApplication&) override { return false; }
    platform::OpenResult open(const platform::URL&) override { return platform::OpenResult::opened; }
    // This answer is what brings up the settings button in the notices test; the other members
    // only fill in the interface.
    bool canOpen(const platform::URL&) const override { return true; }
};

struct Form {
    bool large;
    double scale;
};

// Draws the page at one size and scale. A test calls make, then loads or starts the service, then
// vt.runPending() so the data lands, and only then show, which lays the page out. The clock is
// declared first, so it exists before the fixture and the host and is destroyed after them.
class CalendarPageView : public ::testing::TestWithParam<Form> {
protected:
    // Monday 14 December 2026, 12:00 UTC.
    platform::VirtualTime vt{utc("2026-12-14T12:00:00Z")};
    std::unique_ptr<CalendarFixture> cal;
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::unique_ptr<ui::ViewHost> host;

    void SetUp() override {
        std::filesystem::create_directories(kOut);
        // The shared workspace is global to the process, so each test installs its own and
        // TearDown takes it out again.
        platform::Workspace::setShared(workspace);
    }
    void TearDown() override {
        // The view goes first, while the workspace it may ask is still installed.
        host.reset();
        platform::Workspace::setShared(nullptr);
    }
    bool large() const { return GetParam().large; }
    // May be called again within a test: the old host keeps the earlier service through its shared
    // pointer until the next show replaces the host.
    void make(AuthorizationStatus status = AuthorizationStatus::fullAccess, const std::string& locale = "en_US") {
        cal = std::make_unique<CalendarFixture>(true, status, locale);
    }
    void show() {
        // The page areas of the big and the opened island on a 200 pt notch.
        const platform::Size size = large() ? platform::Size{704, 258} : platform::Size{476, 108};
        // The builder is kept by the host after this call returns, so it captures copies: the
        // shared pointer, which keeps the service alive, and a plain bool.
        auto service = cal->service;
        const bool big = large();
        host = std::make_unique<ui::ViewHost>(
            [service, big] {
                // The black layer makes translucent colours predictable: a colour at 40 % comes
                // out as its components times 0.4, which is what the pixel checks compute.
                return ui::ZStack({ui::ColorView(Color::black()), CalendarPage(service, big)})
                    .colorScheme(ui::ColorScheme::dark);
            },
            size, GetParam().scale);
        host->layout();
    }
    void save(const std::string& name) {
        const std::string file = kOut + "/" + name + (large() ? "-large" : "-small") + "@" +
                                 std::to_string(int(GetParam().scale)) + "x.png";
        EXPECT_TRUE(host->writePNG(file)) << file;
    }
    // For elements that must be there. It lays out first, so the answer reflects the latest
    // changes, and a missing id fails the test but returns an empty element so the rest still
    // runs. Checks for absence call host->find directly.
    ui::ElementInfo find(const std::string& id) {
        host->layout();
        auto e = host->find(id);
        EXPECT_TRUE(e) << id;
        return e.value_or(ui::ElementInfo{});
    }
    Point leftOf(const ui::ElementInfo& e, double inset = 1.5) const { return {e.frame.minX() + inset, e.frame.midY()}; }
    Point centre(const ui::ElementInfo& e) const { return {e.frame.midX(), e.frame.midY()}; }
    // Whether some pixel of the element's frame is close to `c`.
    bool shows(const ui::ElementInfo& e, Color c, double tolerance = 0.06) {
        // One picture serves all the probes. They sit half a point apart, starting a quarter point
        // in: at scale 2 that is one per pixel, and at scale 1 each pixel is read about four
        // times. A single close pixel is enough, which suits thin, smoothed text whose exact
        // pixels are not known.
        const testsupport::HostPicture picture(*host);
        for (double y = e.frame.minY() + 0.25; y < e.frame.maxY(); y += 0.5)
            for (double x = e.frame.minX() + 0.25; x < e.frame.maxX(); x += 0.5)
                if (picture.colorAt({x, y}).isClose(c, tolerance)) return true;
        return false;
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, CalendarPageView,
                         ::testing::Values(Form{false, 1}, Form{false, 2}, Form{true, 1}, Form{true, 2}),
                         [](const auto& info) {
                             // Gives names such as large_x2; GoogleTest accepts only letters,
                             // digits and underscores here.
                             return std::string(info.param.large ? "large" : "small") + "_x" +
                                    std::to_string(int(info.param.scale));
                         });

TEST_P(CalendarPageView, FivePastAndOneAheadShowTheLatestWithTheRestDimmed) {
    make();
    const Date t = vt.date();
    // At noon a to d are over and only e is still to come, so the page falls back to the end of
    // the day's list. The small form shows three of the five, which leaves two for the more line.
    cal->load({CalendarFixture::event("a", "Breakfast", t - 5 * 3600, 30, "home"),
               CalendarFixture::event("b", "Standup", t - 4 * 3600, 15),
               CalendarFixture::event("c", "Design review", t - 3 * 3600, 45, "plain"),
               CalendarFixture::event("d", "Lunch", t - 2 * 3600, 30, "plain"),
               CalendarFixture::event("e", "Planning", t + 2 * 3600, 60)});
    vt.runPending();
    show();
    save("five-one-ahead");
    if (!large()) {
        // The last three: two dimmed, the one ahead, then the rest counted.
        EXPECT_FALSE(host->find("calendar.row.a"));
        EXPECT_FALSE(host->find("calendar.row.b"));
        for (const char* id : {"calendar.row.c", "calendar.row.d", "calendar.row.e"}) EXPECT_TRUE(host->find(id)) << id;
        EXPECT_EQ(find("calendar.more").text, "+2 more");
        EXPECT_LT(find("calendar.row.d").frame.minY(), find("calendar.more").frame.minY());
    } else {
        // Six may show, but the big island's page holds four whole rows and the more line: the
        // day's last four, the first counted.
        EXPECT_FALSE(host->find("calendar.row.a"));
        for (const char* id : {"calendar.row.b", "calendar.row.c", "calendar.row.d", "calendar.row.e"}) {
            EXPECT_TRUE(host->find(id)) << id;
            EXPECT_LE(find(id).frame.maxY(), 258);
        }
        EXPECT_EQ(find("calendar.more").text, "+1 more");
        EXPECT_LE(find("calendar.more").frame.maxY(), 258);
    }
    // The calendar without a colour draws a blue bar; a past row is drawn at 40 % over black.
    const Color blue = Color::blue();
    // Lunch is in the calendar without a colour, and is past; Planning, checked next, is in the
    // one with #1badf8 and is still ahead, so its bar has full strength.
    EXPECT_TRUE(host->colorAt(centre(find("calendar.bar.d"))).isClose(Color(blue.r * 0.4, blue.g * 0.4, blue.b * 0.4), 0.02));
    EXPECT_TRUE(host->colorAt(centre(find("calendar.bar.e"))).isClose(Color::hex(0x1BADF8), 0.02));
    // Two hours ahead: no countdown yet.
    EXPECT_FALSE(host->find("calendar.badge.e"));
}

TEST_P(CalendarPageView, AnAllDayRowARunningMeetingAndACountdown) {
    make();
    const Date t = vt.date();
    // The running meeting has a Zoom address as its location and so gets a Join button; the
    // interview has only a room, so it must not.
    cal->load({CalendarFixture::allDay("hol", "Company day", utc("2026-12-14T00:00:00Z")),
               CalendarFixture::event("run", "Standup", t - 60, 30, "work", "https://zoom.us/j/123"),
               CalendarFixture::event("soon", "Interview", t + 12 * 60, 45, "plain", "Room 4")});
    vt.runPending();
    show();
    save("allday-now-countdown");
    const auto allDay = find("calendar.row.hol");
    EXPECT_NE(allDay.text.find("All day"), std::string::npos) << allDay.text;
    EXPECT_FALSE(host->find("calendar.badge.hol"));
    EXPECT_EQ(find("calendar.badge.run").text, "Now");
    EXPECT_EQ(find("calendar.badge.soon").text, "in 12 min");
    EXPECT_FALSE(host->find("calendar.join.soon"));
    if (large()) {
        EXPECT_NE(find("calendar.row.soon").text.find("Room 4"), std::string::npos);
    }

    // Probes: "Now" green, the countdown orange, the Join capsule green at 85 % over black.
    EXPECT_TRUE(shows(find("calendar.badge.run"), Color::green()));
    EXPECT_TRUE(shows(find("calendar.badge.soon"), Color::orange()));
    const auto join = find("calendar.join.run");
    EXPECT_EQ(join.tooltip, "Join on Zoom");
    const Color green = Color::green();
    // Five points in from the left edge, at mid height, lies in the capsule's fill beside its
    // label.
    EXPECT_TRUE(host->colorAt({join.frame.minX() + 5, join.frame.midY()})
                    .isClose(Color(green.r * 0.85, green.g * 0.85, green.b * 0.85), 0.03));

    // Join hands the meeting's address to the desktop and nothing else.
    host->click(centre(join));
    // Comparing the whole list also shows that one click opens the address exactly once.
    EXPECT_EQ(workspace->opened(), std::vector<std::string>{"https://zoom.us/j/123"});
}

TEST_P(CalendarPageView, TheTimelineTicksAtEachMinuteAndNotBetween) {
    // Moving the clock before anything is made puts the page out of step with the minute: a timer
    // that simply ran every 60 s from its creation would fire at 12:01:30, not at 12:01:00.
    vt.advance(30);  // 12:00:30: the first tick falls at 12:01:00
    make();
    const Date t = utc("2026-12-14T12:00:00Z");
    cal->load({CalendarFixture::event("soon", "Interview", t + 12 * 60, 45)});
    vt.runPending();
    show();
    // The start is 11.5 minutes away, which rounds up to 12; at 12:01:00 it is exactly 11.
    EXPECT_EQ(find("calendar.badge.soon").text, "in 12 min");
    const auto layouts = host->layoutCount();
    vt.advance(29);  // 12:00:59
    host->layout();
    // Calling layout with nothing changed must not count as a new layout, so an equal count means
    // no tick came in those 29 seconds.
    EXPECT_EQ(host->layoutCount(), layouts);
    EXPECT_EQ(find("calendar.badge.soon").text, "in 12 min");
    vt.advance(1);  // 12:01:00
    EXPECT_EQ(find("calendar.badge.soon").text, "in 11 min");
    // Taken after find, which lays out, so the work caused by the tick is already counted.
    const auto afterTick = host->layoutCount();
    vt.advance(59);
    host->layout();
    EXPECT_EQ(host->layoutCount(), afterTick);
    // Once it began the row says so, with no countdown.
    vt.advance(11 * 60 + 1);
    // The clock stood at 12:01:59, and 661 seconds more make it 12:13:00, a minute into the
    // interview.
    EXPECT_EQ(find("calendar.badge.soon").text, "Now");
}

// Each block makes a new fixture, and with it a new service, on the same clock, so no permission
// or entry carries over to the next.
TEST_P(CalendarPageView, AnEmptyDayAndTheNotices) {
    {
        make();
        cal->load({});
        vt.runPending();
        show();
        save("empty-day");
        EXPECT_EQ(find("calendar.notice.text").text, "No events today.");
        EXPECT_FALSE(host->find("calendar.notice.button"));
    }
    {
        // Not asked: only the fake store can say so here. The button asks.
        make(AuthorizationStatus::notDetermined);
        // Starts the service without giving it events, since the permission alone decides what the
        // page shows here.
        cal->service->start();
        vt.runPending();
        show();
        save("not-asked");
        EXPECT_EQ(find("calendar.notice.text").text, "Vantor can show today's events here.");
        EXPECT_EQ(find("calendar.notice.button").text, "Allow Calendar Access");
        host->click(centre(find("calendar.notice.button")));
        // Lets the answer to the request land before the access is read.
        vt.runPending();
        EXPECT_EQ(cal->store->requests, 1);
        EXPECT_EQ(cal->service->access.get(), CalendarService::Access::granted);
    }
    {
        // No calendar service: nothing to open, so no button.
        make(AuthorizationStatus::restricted);
        cal->service->start();
        vt.runPending();
        show();
        save("no-service");
        EXPECT_EQ(find("calendar.notice.text").text, "No calendar service runs on this computer.");
        // The workspace installed by SetUp has no settings pane to open, so the notice stands
        // alone.
        EXPECT_FALSE(host->find("calendar.notice.button"));
        // A desktop with a pane for it would get the button.
        platform::Workspace::setShared(std::make_shared<SettingsWorkspace>());
        // Builds a new host, so the page is made afresh with the other workspace installed.
        show();
        EXPECT_EQ(find("calendar.notice.button").text, "Open Privacy Settings");
        // Puts the test's own workspace back for the block below.
        platform::Workspace::setShared(workspace);
    }
    {
        // Demo entries show whatever the permission.
        make(AuthorizationStatus::restricted);
        cal->service->start();
        // The entry starts in five minutes and comes from showDemo, not from the store, which is
        // restricted here.
        cal->service->showDemo({entry("demo", vt.date() + 300, 30)});
        vt.runPending();
        show();
        EXPECT_TRUE(host->find("calendar.row.demo"));
        EXPECT_FALSE(host->find("calendar.notice"));
    }
}

// How wide a text is when nothing cuts it.
double naturalWidth(const std::string& text, const platform::Font& font) {
    // Measured by the layout itself in a separate host; fixedSize keeps the text at its own width
    // whatever the host offers.
    ui::ViewHost probe([text, font] { return ui::Text(text).font(font).fixedSize().accessibilityIdentifier("probe"); },
                       {600, 40}, 1);
    probe.layout();
    return probe.find("probe").value().frame.width();
}

// A busy day on the page as it is, in a 12-hour and a 24-hour locale: the rows that fit show whole,
// the more line counts the rest and is itself whole, and no time is cut.
class CalendarPageFit : public CalendarPageView {};

// Deriving gives these checks a suite and parameters of their own; the tests of CalendarPageView
// do not run again under it. One scale is enough for lengths in points, and it keeps the names
// small and large unique.
INSTANTIATE_TEST_SUITE_P(Forms, CalendarPageFit, ::testing::Values(Form{false, 1}, Form{true, 1}),
                         [](const auto& info) { return std::string(info.param.large ? "large" : "small"); });

TEST_P(CalendarPageFit, RowsThatFitWholeAndTimesNeverCut) {
    // Has to match the size that show uses, since the bounds below are checked against it.
    const platform::Size page = large() ? platform::Size{704, 258} : platform::Size{476, 108};
    // Has to match the font in which the page draws its times, or the widths compared below mean
    // nothing.
    const platform::Font timeFont = platform::Font::system(large() ? 12 : 11, platform::FontWeight::medium).withMonospacedDigits();
    for (const char* locale : {"en_US", "en_GB"}) {
        // Three events fit in both forms, six is the most the large form may show, and eight is
        // over the limit in both.
        for (int count : {3, 6, 8}) {
            const std::string name = std::string(locale) + "-" + std::to_string(count);
            SCOPED_TRACE(name);
            make(AuthorizationStatus::fullAccess, locale);
            // From 8:31 on, an hour each; at noon four are over and one runs.
            std::vector<platform::calendar::CalendarEvent> day;
            // Event 3 runs from 11:31 to 12:31, so at noon three are over and it is the running
            // one; its Zoom address makes it a meeting to join. Starting at 8:31 brings in hours
            // of one and of two digits, and no real time ends in :00.
            for (int i = 0; i < count; ++i)
                day.push_back(CalendarFixture::event("e" + std::to_string(i), "Meeting " + std::to_string(i + 1),
                                                     utc("2026-12-14T08:31:00Z") + i * 3600.0, 60, "work",
                                                     i == 3 ? std::optional<std::string>("https://zoom.us/j/123") : std::nullopt));
            cal->load(day);
            vt.runPending();
            show();
            save("fit-" + name);

            int rows = 0;
            double lowest = 0;
            for (int i = 0; i < count; ++i) {
                // Asks the host directly, because a row that did not fit is allowed to be missing.
                const auto row = host->find("calendar.row.e" + std::to_string(i));
                if (!row) continue;
                ++rows;
                lowest = std::max(lowest, row->frame.maxY());
                // Real times here all end in :31, so a 0:00 could only come from the texts of
                // zeros that hold the column's width.
                EXPECT_EQ(row->text.find("0:00"), std::string::npos) << row->text;  // the stand-ins stay unread
                const auto time = find("calendar.time.e" + std::to_string(i));
                // The frame must be at least as wide as the uncut text, give or take half a point
                // for rounding; the next check keeps the time from running into the title.
                EXPECT_GE(time.frame.width(), naturalWidth(time.text, timeFont) - 0.5) << time.text;
                EXPECT_LE(time.frame.maxX(), find("calendar.title.e" + std::to_string(i)).frame.minX()) << time.text;
            }
            // Without this an empty page would pass, as the checks in the loop run only for rows
            // that were found.
            EXPECT_GE(rows, 1);
            EXPECT_LE(rows, large() ? 6 : 3);
            EXPECT_LE(lowest, page.height + 0.5);
            const auto more = host->find("calendar.more");
            if (rows < count) {
                // Stops here if the line is missing, since more is dereferenced next.
                ASSERT_TRUE(more);
                // With eight events and three rows shown this reads +5 more.
                EXPECT_EQ(more->text, "+" + std::to_string(count - rows) + " more");
                EXPECT_LE(more->frame.maxY(), page.height + 0.5);
                // The line has to start below the lowest row, so the two never overlap.
                EXPECT_GT(more->frame.minY(), lowest);
            } else {
                EXPECT_FALSE(more);
            }
            // Three fit in either form; a full day in the large form shows as many as fit.
            if (count == 3) {
                EXPECT_EQ(rows, 3);
            }
        }
    }
}

TEST_P(CalendarPageView, TheDateAcrossAMonthsEnd) {
    // Set before make, so the service and the page both begin on 1 January 2027, a Friday.
    vt.setDate(utc("2027-01-01T12:00:00Z"));
    make();
    cal->load({});
    vt.runPending();
    show();
    save("month-end");
    if (large()) {
        const auto wheel = find("calendar.wheel");
        EXPECT_EQ(wheel.label, "Friday, January 1, 2027");
        // Only presence is checked here; the order of the days is covered by the wheelDays check
        // in the rules above.
        for (const char* day : {"29", "30", "31", "1", "2", "3", "4"}) EXPECT_NE(wheel.text.find(day), std::string::npos) << day;
        // Today's cell is the highlighted one, in the middle.
        const auto today = find("calendar.wheel.today");
        // Three cells on either side put today's centre on the wheel's own, to within a point.
        EXPECT_NEAR(today.frame.midX(), wheel.frame.midX(), 1);
    } else {
        // Without an entry's id after it, this name is the date itself and not a row's countdown.
        // It reads weekday, day and month, with the weekday in capitals.
        const auto badge = find("calendar.badge");
        EXPECT_EQ(badge.text, "FRI 1 Jan");
    }
}

}  // namespace tolvin::calendar_page_test
