// The calendar and weather cards over real services: the calendar on the fake store, the weather
// with a held position source and a few lines of the cities list. Drawn to PNG in light and dark.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Features/DefaultsFlagStore.h"
#include "app/Settings/CalendarWeatherSettingsSection.h"
#include "app/Settings/PermissionsSection.h"
#include "app/Settings/StatusSection.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"
#include "support/TempDir.h"
#include "support/doubles/FakeCalendarStore.h"

namespace tolvin::calendar_weather_section_test {

using platform::calendar::AuthorizationStatus;
using platform::ui::ElementInfo;
using platform::ui::ViewHost;
using Access = CalendarService::Access;

// Inside the build tree; SetUp() creates the folder before a test writes to it.
const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/weather";

// Leaves a position request open until the test answers it, so the locating state lasts as long as
// the checks need. A second request replaces the callback of the first.
class HeldPosition final : public platform::location::PositionSource {
public:
    void request(std::function<void(platform::location::PositionResult)> done) override { pending = std::move(done); }
    void cancel() override { pending = nullptr; }
    // Empty before a request and after cancel(). Check it before calling, since calling an empty
    // std::function throws.
    std::function<void(platform::location::PositionResult)> pending;
};

// Both services run on doubles and virtual time, and their changes reach the view in steps. After
// an action that bypasses click(), call settle() before reading the view.
class Section : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kOut);
        features->setEnabled(FeatureCatalog::calendar, true);
        features->setEnabled(FeatureCatalog::weather, true);
        // The store lists Work before Home, so a list in title order cannot simply be the store's
        // order. Home has no colour.
        store->contents.calendars = {{"work", "Work", "#1badf8"}, {"home", "Home", std::nullopt}};
        CalendarService::Environment cenv;
        cenv.backend = store->backend();
        cenv.currentCalendar = [] { return platform::text::Calendar::make("nb_NO", "Europe/Oslo"); };
        // Both services get a zone file path in the temporary folder, in place of the machine's
        // own.
        cenv.zoneFile = dir / "localtime";
        calendar = CalendarService::make(features, defaults, cenv);
        LocationLookup::Options options;
        options.position = position;
        options.gazetteerFolder = std::string(VANTOR_SOURCE_DIR) + "/tests/app/Weather/fixtures/zones";
        WeatherService::Environment wenv;
        wenv.locator = LocationLookup::make(options);
        wenv.currentCalendar = cenv.currentCalendar;
        wenv.unitSetting = [] { return std::optional<std::string>(); };
        wenv.zoneFile = dir / "localtime";
        // A client whose policy allows no host: a fetch fails at once, and nothing leaves the machine.
        auto client = HTTPClient::make(HostPolicy({}, 10.0), "9.9");
        weather = WeatherService::make(features, defaults, client, wenv);
        // The builder reads both services through this, so they have to be made before the view.
        // The view is the last member and is therefore destroyed before them.
        host = std::make_unique<ViewHost>([this] { return settingsControls(CalendarWeatherSettingsSection(calendar, weather)).padding(16).background(platform::Color::white(0.93)); },
                                          platform::Size{560, 900}, 2);
    }
    // The condition is never true, so the main loop runs for its full limit and posted work can
    // arrive. Pending virtual-time work runs after that, and layout comes last so the view shows
    // the result of both.
    void settle() {
        platform::RunLoop::main().runUntil([] { return false; }, 0.02);
        vt.runPending();
        host->layout();
    }
    // Lays out first, so the frame and text returned belong to the current state and not to the
    // previous one.
    std::optional<ElementInfo> find(const std::string& id) {
        host->layout();
        return host->find(id);
    }
    void click(const std::string& id) {
        // An ASSERT in a helper returns from the helper only: the failure is recorded, but the
        // calling test carries on.
        const auto e = find(id);
        ASSERT_TRUE(e) << id;
        host->click({e->frame.midX(), e->frame.midY()});
        settle();
    }
    // The click gives the field the focus before the text goes in. Nothing here clears the field
    // first.
    void type(const std::string& text) {
        click("settings.weather.city");
        host->insertText(text);
        host->layout();
    }
    // Does not settle, so the caller has to settle() or wait on the run loop before checking the
    // outcome.
    void pressReturn() {
        platform::ui::KeyPress key;
        key.keyCode = platform::KeyCode::returnKey;
        key.characters = "\r";
        host->keyDown(key);
    }
    bool shows(const std::string& text) {
        host->layout();
        return host->findText(text).has_value();
    }

    // A fixed start, so results do not depend on the day of the run: 13:00 UTC in December is
    // 14:00 in Oslo.
    platform::VirtualTime vt{platform::Date::fromISO8601("2026-12-14T13:00:00Z").value()};
    testsupport::TempDir dir;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("calendar.weather.section.test");
    // Members are initialised from top to bottom, and the flag store is built on defaults, so this
    // has to stay below it.
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults), [](const std::string&) { return true; });
    std::shared_ptr<platform::calendar::FakeCalendarStore> store = std::make_shared<platform::calendar::FakeCalendarStore>();
    std::shared_ptr<HeldPosition> position = std::make_shared<HeldPosition>();
    std::shared_ptr<CalendarService> calendar;
    std::shared_ptr<WeatherService> weather;
    std::unique_ptr<ViewHost> host;
};

TEST_F(Section, TheCalendarCardInEachAccessState) {
    const char* closing =
        "Zoom, Meet, Teams and Webex links get a join button, and the closed island counts down the last ten minutes "
        "before a meeting.";
    // Never asked: the plain note and the button, which asks; a yes lists the calendars.
    store->status = AuthorizationStatus::notDetermined;
    calendar->start();
    settle();
    host->writePNG(kOut + "/section-notasked.png");
    EXPECT_TRUE(shows("Vantor reads today's events on this computer and changes nothing."));
    EXPECT_TRUE(shows(closing));
    EXPECT_FALSE(shows("Work"));
    click("settings.calendar.allow");
    // A count of one also shows that start() did not ask by itself: the request waits for the
    // user's click.
    EXPECT_EQ(store->requests, 1);
    settle();
    EXPECT_EQ(calendar->access.get(), Access::granted);
    EXPECT_TRUE(shows("Home"));
    EXPECT_TRUE(shows("Work"));
    EXPECT_FALSE(shows("Allow Calendar Access"));
    host->writePNG(kOut + "/section-granted.png");
    // Home comes before Work, sorted by title.
    EXPECT_LT(find("settings.calendar.home")->frame.minY(), find("settings.calendar.work")->frame.minY());

    // Turning a calendar off and on leaves the hidden set as it was.
    const auto before = calendar->hiddenCalendars();
    // The row is looked up once and its frame serves both clicks, which relies on the row staying
    // in place when it is switched.
    const auto work = find("settings.calendar.work");
    // The switch sits at the right end of the row, so the click lands 20 points in from that edge
    // and not in the middle.
    host->click({work->frame.maxX() - 20, work->frame.midY()});
    settle();
    // The set holds the ids of calendars that are off: {"work"} after the first click, and its
    // earlier contents after the second.
    EXPECT_EQ(calendar->hiddenCalendars(), std::set<std::string>{"work"});
    host->click({work->frame.maxX() - 20, work->frame.midY()});
    settle();
    EXPECT_EQ(calendar->hiddenCalendars(), before);
}

// The permissions card and "What's on" over the real service: asking from the card grants access
// and drops the row; turning the calendar off from the card drops it too and the status says Off.
TEST_F(Section, ThePermissionsCardAndTheStatusFollowTheCalendar) {
    store->status = AuthorizationStatus::notDetermined;
    calendar->start();
    settle();
    ASSERT_TRUE(calendar->isEnabled.get());
    StatusSection status;
    status.calendar = calendar;
    // Replaces the fixture's view. find(), click() and shows() all go through host, so from here
    // on they read these two cards.
    host = std::make_unique<ViewHost>(
        [this, status] {
            return settingsControls(platform::ui::VStack(platform::ui::HorizontalAlignment::leading, 12,
                                                         {PermissionsSection{nullptr, calendar, {}}.body(), status.body()}));
        },
        platform::Size{560, 1200}, 1);
    settle();
    EXPECT_TRUE(shows("A feature is waiting for one"));
    click("general.permissions.review");
    EXPECT_TRUE(shows("To show today's events in the island."));
    // Access has not been granted yet and the label already says on: it follows the feature's
    // switch, not the permission.
    EXPECT_EQ(find("now.status.Calendar")->label, "Calendar, on");
    click("general.permissions.calendar.allow");
    EXPECT_EQ(store->requests, 1);
    settle();
    EXPECT_EQ(calendar->access.get(), Access::granted);
    EXPECT_FALSE(shows("To show today's events in the island."));
    EXPECT_TRUE(shows("What Vantor may use"));

    store->status = AuthorizationStatus::denied;
    // The changed status is picked up by starting the service again.
    calendar->start();
    settle();
    ASSERT_TRUE(shows("Nothing heard. To show today's events in the island."));
    EXPECT_FALSE(find("general.permissions.calendar.allow")) << "nothing here to send the user to";
    // Found by its text, so the frame for the click comes from the label itself.
    const auto off = host->findText("Turn Off Calendar");
    ASSERT_TRUE(off);
    host->click({off->frame.midX(), off->frame.midY()});
    settle();
    EXPECT_FALSE(calendar->isEnabled.get());
    EXPECT_FALSE(shows("Turn Off Calendar"));
    EXPECT_EQ(find("now.status.Calendar")->label, "Calendar, off");
}

TEST_F(Section, DeniedMeansNoCalendarServiceAndNoSettingsToOpen) {
    store->status = AuthorizationStatus::denied;
    calendar->start();
    settle();
    host->writePNG(kOut + "/section-denied.png");
    EXPECT_TRUE(shows("No calendar service runs on this computer, so the island cannot show your events."));
    EXPECT_FALSE(shows("Open Privacy Settings"));
    EXPECT_FALSE(shows("Allow Calendar Access"));
    // Granted with no calendars: only the closing note.
    store->status = AuthorizationStatus::fullAccess;
    // Emptied before the restart, so access is granted but there is no calendar to list.
    store->contents.calendars.clear();
    calendar->start();
    settle();
    EXPECT_FALSE(shows("No calendar service runs on this computer, so the island cannot show your events."));
    EXPECT_TRUE(shows("Zoom, Meet, Teams and Webex links get a join button, and the closed island counts down the last ten "
                      "minutes before a meeting."));
}

TEST_F(Section, SwitchesWriteTheFeatureRegistry) {
    // Both the registry and the service are switched off, but only the service is switched on
    // again. The registry reading true at the end therefore shows that the service wrote it.
    features->setEnabled(FeatureCatalog::weather, false);
    weather->setEnabled(false);
    settle();
    EXPECT_FALSE(find("settings.weather.city"));  // options only while on
    weather->setEnabled(true);
    settle();
    EXPECT_TRUE(find("settings.weather.city"));
    EXPECT_TRUE(features->isEnabled(FeatureCatalog::weather));
}

TEST_F(Section, TheCityFieldAndTheSetButton) {
    weather->start();
    settle();
    EXPECT_EQ(find("settings.weather.place")->text, "Not set");
    EXPECT_FALSE(find("settings.weather.set")->isEnabled);  // empty
    type(" \t ");
    EXPECT_FALSE(find("settings.weather.set")->isEnabled);  // blanks only
    // Return in a blank field still asks the service, which does nothing.
    pressReturn();
    settle();
    EXPECT_FALSE(weather->isLocating.get());
    EXPECT_FALSE(weather->placeProblem.get());

    // Not blank, so the button is enabled and a search really runs; it ends with a problem because
    // no such place is found.
    type("Atlantis");
    EXPECT_TRUE(find("settings.weather.set")->isEnabled);
    click("settings.weather.set");
    // The search takes real time on the main loop, so the test waits for it to end, up to a limit,
    // and stops there if it does not.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !weather->isLocating.get(); }, 10));
    settle();
    host->writePNG(kOut + "/section-problem.png");
    EXPECT_EQ(find("settings.weather.problem")->text, "No place called \u201CAtlantis\u201D was found.");
}

TEST_F(Section, ReturnSetsTheCityAndThePlaceShows) {
    weather->start();
    settle();
    type("Oslo");
    pressReturn();
    // Waits for the place itself, since Return was pressed without settling and the search may not
    // have got anywhere yet.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return weather->place.get().has_value(); }, 10));
    settle();
    host->writePNG(kOut + "/section-place.png");
    EXPECT_EQ(find("settings.weather.place")->text, "Oslo");
}

TEST_F(Section, WhileLocatingTheSpinnerShowsAndBothButtonsWait) {
    weather->start();
    settle();
    // With a city in the field the Set button would be enabled, so when it is disabled below, the
    // cause is the running search and not an empty field.
    type("Oslo");
    EXPECT_FALSE(find("settings.weather.spinner"));
    click("settings.weather.locate");
    EXPECT_TRUE(weather->isLocating.get());
    EXPECT_TRUE(find("settings.weather.spinner"));
    EXPECT_FALSE(find("settings.weather.set")->isEnabled);
    EXPECT_FALSE(find("settings.weather.locate")->isEnabled);
    host->writePNG(kOut + "/section-locating.png");
    // Shows that the click reached the position source, and guards the call on the next line.
    ASSERT_TRUE(position->pending);
    // The answer ends the locating state: the spinner goes, Set is enabled again because the city
    // is still in the field, and the failure becomes the problem text.
    position->pending(platform::location::PositionFailure::accessOff);
    settle();
    EXPECT_FALSE(find("settings.weather.spinner"));
    EXPECT_TRUE(find("settings.weather.set")->isEnabled);
    EXPECT_EQ(find("settings.weather.problem")->text, "Location access is off for Vantor. Type a city instead.");
}

TEST_F(Section, FollowTheWeatherIsStored) {
    weather->start();
    settle();
    EXPECT_FALSE(weather->followsWeather());
    const auto toggle = find("settings.weather.follow");
    ASSERT_TRUE(toggle);
    // Aims at the switch at the right end of the row, as with the calendar rows.
    host->click({toggle->frame.maxX() - 20, toggle->frame.midY()});
    settle();
    EXPECT_TRUE(weather->followsWeather());
    // Reads the stored value under the service's own key, so the choice is known to be in the
    // settings and not just in the service's memory.
    EXPECT_EQ(defaults->boolValue(WeatherService::Keys::followTheme), true);
    host->writePNG(kOut + "/section-weather.png");
}

}  // namespace tolvin::calendar_weather_section_test
