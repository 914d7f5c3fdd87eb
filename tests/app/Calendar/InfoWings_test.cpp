// The meeting countdown beside the notch: which event gives wings and what they say, over a
// service whose page is on or off, and the wings' size and colour around a notch.
#include <gtest/gtest.h>

#include "CalendarFixture.h"
#include "app/Calendar/InfoWings.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace tolvin::info_wings_test {

namespace ui = platform::ui;
using platform::Color;
using platform::Date;
using testing::CalendarFixture;

Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

CalendarEntry timed(std::string title, Date start, std::optional<std::string> notes = std::nullopt) {
    return CalendarEntry(title, title, start, start + 1800, false, "work", "Work", std::nullopt, std::nullopt,
                         std::move(notes), std::nullopt);
}

TEST(InfoWings, TheCountdownCoversTheLastTenMinutesOfTheNextTimedEvent) {
    const Date t = utc("2026-12-14T12:00:00Z");
    const CalendarEntry allDay("all", "Holiday", utc("2026-12-14T00:00:00Z"), utc("2026-12-15T00:00:00Z"), true, "home",
                               "Home", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    struct Row {
        const char* name;
        std::vector<CalendarEntry> today;
        std::optional<InfoWings> wings;
    };
    const Row rows[] = {
        {"600 s ahead", {timed("Standup", t + 600)}, InfoWings{"calendar", "10m", true, "Standup in 10 minutes"}},
        {"601 s ahead", {timed("Standup", t + 601)}, std::nullopt},
        {"30 s ahead", {timed("Standup", t + 30)}, InfoWings{"calendar", "1m", true, "Standup in 1 minutes"}},
        {"began a second ago", {timed("Standup", t - 1)}, std::nullopt},
        {"starts this very moment", {timed("Standup", t)}, std::nullopt},
        {"all day only", {allDay}, std::nullopt},
        {"the earlier of +4 and +9 min", {allDay, timed("One", t + 240), timed("Two", t + 540)},
         InfoWings{"calendar", "4m", true, "One in 4 minutes"}},
        {"a Teams link in the notes",
         {timed("Sync", t + 300, "Join: https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0")},
         InfoWings{"video.fill", "5m", true, "Sync in 5 minutes on Teams"}},
        {"nothing today", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InfoWings::meetingCountdown(row.today, t), row.wings);
    }
}

TEST(InfoWings, OnlyWhileTheCalendarPageShows) {
    platform::VirtualTime vt{utc("2026-12-14T12:00:00Z")};
    EXPECT_EQ(InfoWings::of(nullptr), std::nullopt);
    CalendarFixture on;
    on.load({CalendarFixture::event("z", "Standup", vt.date() + 300, 15, "work", "https://zoom.us/j/1")});
    vt.runPending();
    EXPECT_EQ(InfoWings::of(on.service.get()), (InfoWings{"video.fill", "5m", true, "Standup in 5 minutes on Zoom"}));
    EXPECT_TRUE(on.service->hasCountdown());
    // A hidden calendar's meeting counts for nothing, in the wings and in the quick answer alike.
    on.service->setHiddenCalendars({"work"});
    EXPECT_EQ(InfoWings::of(on.service.get()), std::nullopt);
    EXPECT_FALSE(on.service->hasCountdown());
    on.service->setHiddenCalendars({});
    // The service's clock moves when the count drops; the wings follow it and go at the start.
    vt.advance(60);
    EXPECT_EQ(InfoWings::of(on.service.get())->text, "4m");
    EXPECT_TRUE(on.service->hasCountdown());
    vt.advance(240);
    EXPECT_EQ(InfoWings::of(on.service.get()), std::nullopt);
    EXPECT_FALSE(on.service->hasCountdown());

    // Feature off: none, even with an event five minutes ahead.
    CalendarFixture off(false);
    off.store->contents.events = {CalendarFixture::event("z", "Standup", vt.date() + 300, 15)};
    off.service->start();
    vt.runPending();
    EXPECT_FALSE(off.service->showsPage());
    EXPECT_EQ(InfoWings::of(off.service.get()), std::nullopt);
}

TEST(InfoWingsView, SitsAroundTheNotchInOrange) {
    const NotchSpec notch{{200, 32}, true};
    const InfoWings wings{"video.fill", "5m", true, "Standup in 5 minutes on Zoom"};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ui::ViewHost host(ui::ZStack({ui::ColorView(Color::black()), InfoWingsView(wings, notch)}), {280, 32}, scale);
        EXPECT_EQ(host.sizeThatFits(ui::ProposedSize{}), (platform::Size{280, 32}));
        host.layout();
        const auto all = host.find("island.infoWings");
        ASSERT_TRUE(all);
        EXPECT_EQ(all->frame, (platform::Rect{0, 0, 280, 32}));
        EXPECT_EQ(all->label, "Standup in 5 minutes on Zoom");
        // Each centred in its h + 8 box either side of the notch.
        EXPECT_NEAR(host.find("island.infoWings.symbol")->frame.midX(), 20, 0.5);
        EXPECT_NEAR(host.find("island.infoWings.text")->frame.midX(), 260, 0.5);
        // The notch's own width stays empty; symbol and minutes are orange.
        const testsupport::HostPicture picture(host);
        for (double x = 45; x < 235; x += 10) EXPECT_EQ(picture.colorAt({x, 16}), Color::black()) << x;
        int orange = 0;
        for (double y = 4; y < 28; y += 0.5)
            for (double x = 0; x < 280; x += 0.5) orange += picture.colorAt({x, y}).isClose(Color::orange(), 0.05);
        EXPECT_GT(orange, 10);
        host.writePNG(std::string(VANTOR_BINARY_DIR) + "/calendar/wings@" + std::to_string(int(scale)) + "x.png");
    }
}

}  // namespace tolvin::info_wings_test
