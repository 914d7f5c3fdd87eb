/*
 * Runs a CalendarService on a virtual clock against a fake calendar store and checks what it
 * loads, shows and drops. A test sets the store's status and contents or the stored defaults,
 * builds the service with make() and starts it, and runPending() lets queued work land before the
 * checks. Results are read from the service's observables and from the fake store's counters. The
 * feature switch and the hidden calendars share one ephemeral defaults object.
 */
#include <gtest/gtest.h>

#include "app/Calendar/CalendarService.h"
#include "app/Features/DefaultsFlagStore.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"
#include "support/doubles/FakeCalendarStore.h"
#include "support/doubles/FakeWorkspace.h"

namespace tolvin::calendar_service_test {

using platform::Date;
using platform::calendar::AuthorizationStatus;
using platform::calendar::CalendarEvent;
using platform::calendar::CalendarSource;
using Access = CalendarService::Access;

Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

// Adding to a Date counts seconds, hence minutes * 60. A start that is not a number gives such an
// end too, as the loading test needs.
CalendarEvent event(const char* id, Date start, double minutes, const char* calendar = "work", const char* title = "") {
    return {id, title, start, start + minutes * 60, false, calendar, std::nullopt, std::nullopt, std::nullopt};
}

// Members are built top down and destroyed bottom up, so the virtual clock is in place before the
// service and outlives it, and defaults exists before the flag store that is built from it.
struct Fixture {
    // 09:00 in Oslo on a winter Monday.
    platform::VirtualTime vt{utc("2026-12-14T08:00:00Z")};
    testsupport::TempDir dir;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("calendar.test");
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults), [](const std::string&) { return true; });
    std::shared_ptr<platform::calendar::FakeCalendarStore> store = std::make_shared<platform::calendar::FakeCalendarStore>();
    std::shared_ptr<CalendarService> service;

    // The feature is off until switched on here, so false leaves the registry as it starts.
    explicit Fixture(bool enabled = true) {
        if (enabled) features->setEnabled(FeatureCatalog::calendar, true);
        store->contents.calendars = {{"work", "Work", "#1badf8"}, {"home", "Home", std::nullopt}};
    }
    // Kept out of the constructor because a test must set the store and the defaults first. The
    // fixed Oslo calendar keeps day limits independent of the machine's own zone.
    std::shared_ptr<CalendarService> make() {
        CalendarService::Environment env;
        env.backend = store->backend();
        env.currentCalendar = [] { return platform::text::Calendar::make("nb_NO", "Europe/Oslo"); };
        env.zoneFile = dir / "localtime";
        service = CalendarService::make(features, defaults, env);
        return service;
    }
    std::vector<std::string> todayIDs() const {
        std::vector<std::string> out;
        for (const auto& e : service->today()) out.push_back(e.id);
        return out;
    }
};

TEST(CalendarService, PermissionDecidesWhetherAnythingLoads) {
    {
        Fixture f(/*enabled*/ false);
        f.make()->start();
        f.vt.runPending();
        EXPECT_EQ(f.service->access.get(), Access::notAsked);
        EXPECT_FALSE(f.service->showsPage());
        EXPECT_EQ(f.store->storesMade, 0);
    }
    {
        // Not asked yet: start() asks nothing; the page's request does, and a yes loads the day.
        Fixture f;
        f.store->status = AuthorizationStatus::notDetermined;
        f.store->contents.events = {event("a", utc("2026-12-14T09:00:00Z"), 30)};
        f.make()->start();
        f.vt.runPending();
        EXPECT_EQ(f.service->access.get(), Access::notAsked);
        EXPECT_TRUE(f.service->showsPage());
        EXPECT_EQ(f.store->requests, 0);
        f.service->requestAccess();
        f.vt.runPending();
        EXPECT_EQ(f.store->requests, 1);
        EXPECT_EQ(f.service->access.get(), Access::granted);
        EXPECT_EQ(f.todayIDs(), std::vector<std::string>{"a"});
    }
    {
        Fixture f;
        f.store->status = AuthorizationStatus::notDetermined;
        f.store->grantsRequest = false;
        // No start() comes before this request; a refusal ends as denied and no day is fetched.
        f.make()->requestAccess();
        f.vt.runPending();
        EXPECT_EQ(f.service->access.get(), Access::denied);
        EXPECT_TRUE(f.store->fetched.empty());
    }
    // writeOnly counts as denied too, since the day cannot be read with it. Asking again makes no
    // store and leaves no observer.
    for (auto status : {AuthorizationStatus::restricted, AuthorizationStatus::denied, AuthorizationStatus::writeOnly}) {
        // Without the calendar store (no bus, no registry) the status is restricted: denied, no store made.
        Fixture f;
        f.store->status = status;
        f.make()->start();
        f.service->requestAccess();
        f.vt.runPending();
        EXPECT_EQ(f.service->access.get(), Access::denied);
        EXPECT_EQ(f.store->storesMade, 0);
        EXPECT_EQ(f.service->observerCount(), 0u);
    }
}

// Titles sort without regard to case and with numbers by value: Home, work 2, Work 10. Byte order
// would put Work 10 before work 2.
TEST(CalendarService, LoadsTheDayWithSortedCalendarsAndTheirColours) {
    Fixture f;
    f.store->contents.calendars = {{"w10", "Work 10", "rgb(27,173,248)"}, {"w2", "work 2", "blue"}, {"h", "Home", "#fa0"}};
    f.store->contents.events = {event("x", utc("2026-12-14T09:00:00Z"), 30, "w10", "Sync"),
                                event("", utc("2026-12-14T10:00:00Z"), 30, "gone"),
                                event("nan", Date{std::nan("")}, 30, "h")};
    f.make()->start();
    f.vt.runPending();
    ASSERT_EQ(f.service->calendars.get().size(), 3u);
    // Colours come out as six capital hex digits: #fa0 doubles each digit to FFAA00,
    // rgb(27,173,248) becomes 1B, AD, F8, and the name blue gives none.
    EXPECT_EQ(f.service->calendars.get()[0], (CalendarService::CalendarInfo{"h", "Home", "#FFAA00"}));
    EXPECT_EQ(f.service->calendars.get()[1], (CalendarService::CalendarInfo{"w2", "work 2", std::nullopt}));
    EXPECT_EQ(f.service->calendars.get()[2], (CalendarService::CalendarInfo{"w10", "Work 10", "#1BADF8"}));
    const auto& entries = f.service->entries.get();
    ASSERT_EQ(entries.size(), 2u);  // an event without dates is left out
    EXPECT_EQ(entries[0].calendarTitle, "Work 10");
    EXPECT_EQ(entries[0].colorHex, "#1BADF8");
    // This event names a calendar the store does not list, so it stays, with an empty title and no
    // colour.
    EXPECT_EQ(entries[1].calendarTitle, "");
    EXPECT_EQ(entries[1].colorHex, std::nullopt);
    EXPECT_EQ(entries[1].id.size(), 36u);  // an event without an id gets a fresh UUID
    // The day asked for is Oslo's Monday.
    ASSERT_EQ(f.store->fetched.size(), 1u);
    // Oslo is an hour ahead of UTC in winter, so its Monday starts at 23:00 UTC on Sunday.
    EXPECT_EQ(f.store->fetched[0], std::pair(utc("2026-12-13T23:00:00Z"), utc("2026-12-14T23:00:00Z")));
}

TEST(CalendarService, HiddenCalendarsAreStoredSortedAndHideAtOnce) {
    Fixture f;
    f.defaults->set(CalendarService::hiddenCalendarsKey, platform::PlistValue::strings({"old"}));
    f.store->contents.events = {event("w", utc("2026-12-14T09:00:00Z"), 30, "work"),
                                event("h", utc("2026-12-14T10:00:00Z"), 30, "home")};
    f.make()->start();
    f.vt.runPending();
    EXPECT_EQ(f.service->hiddenCalendars(), std::set<std::string>{"old"});
    int heard = 0;
    // The change callback answers one registration, so it is registered again below before the
    // second save.
    platform::withObservationTracking([&] { (void)f.service->hiddenCalendars(); }, [&] { ++heard; });
    f.service->setHiddenCalendars({"work", "Zeta", "alpha", "old"});
    EXPECT_EQ(heard, 1);
    // Stored in byte order, capitals first, so Zeta precedes alpha, unlike the calendars' titles.
    EXPECT_EQ(f.defaults->stringArray(CalendarService::hiddenCalendarsKey),
              (std::vector<std::string>{"Zeta", "alpha", "old", "work"}));
    // No runPending() since the set: hiding filters the loaded list and waits for no fetch.
    EXPECT_EQ(f.todayIDs(), std::vector<std::string>{"h"});
    EXPECT_EQ(f.service->entries.get().size(), 2u);  // the loaded list keeps every calendar
    // The same set again still saves (the key was cleared meanwhile) and tells nobody.
    f.defaults->removeObject(CalendarService::hiddenCalendarsKey);
    platform::withObservationTracking([&] { (void)f.service->hiddenCalendars(); }, [&] { ++heard; });
    f.service->setHiddenCalendars({"work", "Zeta", "alpha", "old"});
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(f.defaults->stringArray(CalendarService::hiddenCalendarsKey));
    f.service->setHiddenCalendars({});
    EXPECT_EQ(f.todayIDs(), (std::vector<std::string>{"w", "h"}));
    // Showing everything stores an empty array; the key is not removed.
    EXPECT_EQ(f.defaults->stringArray(CalendarService::hiddenCalendarsKey), std::vector<std::string>{});
}

TEST(CalendarService, AStoredValueOfAnotherShapeHidesNothing) {
    Fixture f;
    f.defaults->set(CalendarService::hiddenCalendarsKey, platform::PlistValue(3));
    EXPECT_TRUE(f.make()->hiddenCalendars().empty());
}

// The countdown covers the last 600 s before a start. An event 1800 s ahead opens it at 1200, and
// from there the clock ticks every 60 s until the start.
TEST(CalendarService, TheClockTicksWhenTheCountdownOpensAndAtEachMinute) {
    Fixture f;
    const Date now = utc("2026-12-14T08:00:00Z");
    f.store->contents.events = {event("soon", now + 1800, 30)};
    f.make()->start();
    f.vt.runPending();
    EXPECT_EQ(f.service->tickDate(), now + 1200);
    EXPECT_FALSE(DayAgenda::countdown(f.service->today(), f.service->clock.get()));
    int clockMoves = 0;
    auto token = f.service->clock.subscribe([&] { ++clockMoves; });
    f.vt.advance(1199);
    EXPECT_EQ(clockMoves, 0);
    f.vt.advance(1);
    EXPECT_EQ(f.service->clock.get(), now + 1200);
    EXPECT_EQ(DayAgenda::countdown(f.service->today(), f.service->clock.get())->minutes, 10);
    EXPECT_EQ(f.service->tickDate(), now + 1260);
    // At 1260 there are 540 s left, so 9 minutes; the ninth step reaches 1740 with 60 s left, so
    // 1.
    for (int minutes = 9; minutes >= 1; --minutes) {
        f.vt.advance(60);
        SCOPED_TRACE(minutes);
        EXPECT_EQ(DayAgenda::countdown(f.service->today(), f.service->clock.get())->minutes, minutes);
    }
    EXPECT_EQ(clockMoves, 10);
    // At the start nothing timed lies ahead: no timer until the list changes.
    f.vt.advance(60);
    EXPECT_EQ(f.service->clock.get(), now + 1800);
    EXPECT_FALSE(f.service->tickDate());
    f.vt.advance(3600);
    EXPECT_EQ(clockMoves, 11);
}

// Running, the service counts two observers and the store one. Switching off must drop them and
// empty the lists at once, without runPending(), while the permission is remembered.
TEST(CalendarService, OffAndOnAgainHoldsTwoObserversAndReloads) {
    Fixture f;
    f.store->contents.events = {event("a", utc("2026-12-14T09:00:00Z"), 30)};
    f.make()->start();
    f.vt.runPending();
    EXPECT_EQ(f.service->observerCount(), 2u);
    EXPECT_EQ(f.store->observerCount(), 1u);
    f.service->setEnabled(false);
    EXPECT_FALSE(f.features->isEnabled(FeatureCatalog::calendar));
    EXPECT_EQ(f.service->observerCount(), 0u);
    EXPECT_EQ(f.store->observerCount(), 0u);
    EXPECT_TRUE(f.service->entries.get().empty());
    EXPECT_TRUE(f.service->calendars.get().empty());
    EXPECT_EQ(f.service->access.get(), Access::granted);
    f.service->setEnabled(true);
    // The second call finds the service on already and must add no observer and no store, so
    // storesMade ends at 2.
    f.service->setEnabled(true);
    f.vt.runPending();
    EXPECT_EQ(f.service->observerCount(), 2u);
    EXPECT_EQ(f.store->observerCount(), 1u);
    EXPECT_EQ(f.service->entries.get().size(), 1u);
    EXPECT_EQ(f.store->storesMade, 2);
    // The store's change notice reloads.
    const auto fetches = f.store->fetched.size();
    f.store->contents.events.push_back(event("b", utc("2026-12-14T10:00:00Z"), 30));
    f.store->announceChange();
    f.vt.runPending();
    EXPECT_EQ(f.store->fetched.size(), fetches + 1);
    EXPECT_EQ(f.service->entries.get().size(), 2u);
}

TEST(CalendarService, MidnightAndAWallClockSetLoadTheNewDay) {
    Fixture f;
    f.make()->start();
    f.vt.runPending();
    ASSERT_EQ(f.store->fetched.size(), 1u);
    // Oslo's midnight is 23:00 UTC.
    f.vt.advance(utc("2026-12-14T23:00:00Z") - utc("2026-12-14T08:00:00Z") - 1);
    // A second before midnight the day is still Monday; the next second brings the second fetch.
    EXPECT_EQ(f.store->fetched.size(), 1u);
    f.vt.advance(1);
    ASSERT_EQ(f.store->fetched.size(), 2u);
    EXPECT_EQ(f.store->fetched[1], std::pair(utc("2026-12-14T23:00:00Z"), utc("2026-12-15T23:00:00Z")));
    // The user sets the clock into the spring: that day (23 hours) loads at once.
    f.vt.setDate(utc("2027-03-28T12:00:00Z"));
    f.vt.runPending();
    ASSERT_EQ(f.store->fetched.size(), 3u);
    // Summer time begins in Oslo that day: it starts at UTC+1 and ends at UTC+2, hence 23 hours.
    EXPECT_EQ(f.store->fetched[2], std::pair(utc("2027-03-27T23:00:00Z"), utc("2027-03-28T22:00:00Z")));
    f.vt.advance(utc("2027-03-28T22:00:00Z") - utc("2027-03-28T12:00:00Z"));
    // The midnight timer has to follow the clock's jump: ten hours from 12:00 reach the new day's
    // end.
    EXPECT_EQ(f.store->fetched.size(), 4u);
}

// Held fetches are answered by number: 0 is from start(), 1 from reload(). The contents change
// before each answer, so the id shown tells which one landed. Answer 1 comes first and wins; 0 was
// overtaken and is dropped.
TEST(CalendarService, AStaleReloadIsDropped) {
    Fixture f;
    f.store->holdFetches = true;
    f.make()->start();
    f.store->contents.events = {event("old", utc("2026-12-14T09:00:00Z"), 30)};
    f.service->reload();
    ASSERT_EQ(f.store->pendingCount(), 2u);
    f.store->contents.events = {event("new", utc("2026-12-14T09:00:00Z"), 30)};
    f.store->answer(1);
    f.vt.runPending();
    f.store->contents.events = {event("stale", utc("2026-12-14T09:00:00Z"), 30)};
    f.store->answer(0);
    f.vt.runPending();
    EXPECT_EQ(f.todayIDs(), std::vector<std::string>{"new"});
    // A fetch under way when the service stops lands nowhere.
    f.service->reload();
    // Stopping empties the entries, and answer 2 arriving afterwards must not fill them again.
    f.service->stop();
    f.store->answer(2);
    f.vt.runPending();
    EXPECT_TRUE(f.service->entries.get().empty());
}

// Demo entries show with the feature off. start(), requestAccess() and reload() then fetch
// nothing, and stop() keeps the entries, whereas it empties a loaded list.
TEST(CalendarService, DemoModeShowsItsEntriesWhateverTheSwitch) {
    Fixture f(/*enabled*/ false);
    f.make();
    const Date now = utc("2026-12-14T08:00:00Z");
    f.service->showDemo({CalendarEntry("fake-0", "Demo", now + 300, now + 900, false, "Fake", "Fake", std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt)});
    EXPECT_TRUE(f.service->showsPage());
    // The event is 300 s ahead, so its countdown is open already and the next tick is a minute
    // away.
    EXPECT_EQ(f.service->tickDate(), now + 60);
    f.service->start();
    f.service->requestAccess();
    f.service->reload();
    f.vt.runPending();
    EXPECT_TRUE(f.store->fetched.empty());
    f.service->stop();
    EXPECT_EQ(f.service->entries.get().size(), 1u);
}

TEST(CalendarService, PrivacySettingsGoToTheWorkspace) {
    Fixture f;
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    // The shared workspace outlasts this test, so it is set back to null below; the local pointer
    // keeps the fake readable.
    platform::Workspace::setShared(workspace);
    f.make()->openPrivacySettings();
    platform::Workspace::setShared(nullptr);
    EXPECT_EQ(workspace->opened(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"});
}

// The fixture's pointer is dropped while a fetch is held. Neither the answer nor the midnight
// passed in the following day may call into the released service. The test passes by reaching its
// end.
TEST(CalendarService, ReleasedWhileAFetchIsUnderWay) {
    Fixture f;
    f.store->holdFetches = true;
    f.make()->start();
    f.service.reset();
    f.store->answer(0);
    f.vt.runPending();
    f.vt.advance(86400);
    SUCCEED();
}

}  // namespace tolvin::calendar_service_test
