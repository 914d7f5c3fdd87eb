#pragma once
// A calendar service over a fake calendar store, reading days in en_US (or the locale given) in UTC. The test owns the
// virtual clock (made before this) and lets the loads land with runPending().
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Calendar/CalendarService.h"
#include "app/Features/DefaultsFlagStore.h"
#include "core/Features/FeatureCatalog.h"
#include "support/TempDir.h"
#include "support/doubles/FakeCalendarStore.h"

namespace tolvin::testing {

struct CalendarFixture {
    testsupport::TempDir dir;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("calendar.fixture");
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults), [](const std::string&) { return true; });
    std::shared_ptr<platform::calendar::FakeCalendarStore> store = std::make_shared<platform::calendar::FakeCalendarStore>();
    std::shared_ptr<CalendarService> service;

    explicit CalendarFixture(bool enabled = true,
                             platform::calendar::AuthorizationStatus status = platform::calendar::AuthorizationStatus::fullAccess,
                             std::string locale = "en_US") {
        features->setEnabled(FeatureCatalog::calendar, enabled);
        store->status = status;
        store->contents.calendars = {{"work", "Work", "#1badf8"}, {"home", "Home", "#ff9500"}, {"plain", "Plain", std::nullopt}};
        CalendarService::Environment env;
        env.backend = store->backend();
        env.currentCalendar = [locale] { return platform::text::Calendar::make(locale, "UTC"); };
        env.zoneFile = dir / "localtime";
        service = CalendarService::make(features, defaults, env);
    }

    static platform::calendar::CalendarEvent event(std::string id, std::string title, platform::Date start, double minutes,
                                                   std::string calendar = "work",
                                                   std::optional<std::string> location = std::nullopt,
                                                   std::optional<std::string> notes = std::nullopt) {
        return {std::move(id), std::move(title), start, start + minutes * 60, false, std::move(calendar),
                std::move(location), std::move(notes), std::nullopt};
    }
    static platform::calendar::CalendarEvent allDay(std::string id, std::string title, platform::Date dayStart) {
        return {std::move(id), std::move(title), dayStart, dayStart + 86400, true, "home", std::nullopt, std::nullopt,
                std::nullopt};
    }

    // Starts the service (once) and asks for `events` as the store's day; they land with the
    // virtual clock's runPending().
    void load(std::vector<platform::calendar::CalendarEvent> events) {
        store->contents.events = std::move(events);
        if (service->observerCount() == 0) service->start();
        else service->reload();
    }
};

}  // namespace tolvin::testing
