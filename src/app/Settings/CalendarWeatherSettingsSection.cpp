/*
 * Builds a calendar card and a weather card inside one component that holds both services weakly.
 * Each build locks the services, turns their current values into rows, and gives those rows
 * callbacks that lock again when they run. An edit goes straight to its service, and the next
 * build reads it back from there. The typed city is the exception: it is component state, handed
 * down to the weather rows until it is submitted. A strong pointer kept in a callback would let
 * the settings view prolong a service's life.
 */
#include "app/Settings/CalendarWeatherSettingsSection.h"

#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Indicators.h"
#include "platform/ui/Shape.h"
#include "platform/ui/TextField.h"

namespace tolvin {

using platform::Color;

namespace {

// The service stores which calendars are hidden while the switch says which are shown, so reading
// and writing both invert: an id absent from the set reads as on. If the service has gone, the
// switch reads off and a flip does nothing.
View calendarToggle(const std::weak_ptr<CalendarService>& weak, const CalendarService::CalendarInfo& info) {
    // A calendar with no colour, or with text that does not parse as hex, gets a blue dot.
    const Color dot = info.colorHex ? Color::parseHex(*info.colorHex).value_or(Color::blue()) : Color::blue();
    const std::string id = info.id;
    Binding<bool> shown(
        [weak, id] {
            auto calendar = weak.lock();
            return calendar && !calendar->hiddenCalendars().count(id);
        },
        [weak, id](bool on) {
            auto calendar = weak.lock();
            if (!calendar) return;
            // The setter takes the whole set, so it is copied, changed by one id and handed back;
            // the other hidden calendars stay hidden. With "a" and "b" hidden, switching "a" on
            // stores just "b".
            auto hidden = calendar->hiddenCalendars();
            if (on)
                hidden.erase(id);
            else
                hidden.insert(id);
            calendar->setHiddenCalendars(std::move(hidden));
        });
    View label = ui::HStack(ui::VerticalAlignment::center, 6, {ui::Circle().fill(dot).frame(8, 8), ui::Text(info.title)});
    return tolvin::LabeledContent(label, PillSwitch(info.title, shown)).id("calendar." + id).accessibilityIdentifier("settings.calendar." + id);
}

View calendarOptions(const std::shared_ptr<CalendarService>& calendar) {
    std::weak_ptr<CalendarService> weak = calendar;
    std::vector<View> rows;
    // The access state picks the rows: a button to ask, one switch for each calendar, or a
    // warning. The note about meeting links follows in all three states.
    switch (calendar->access.get()) {
        case CalendarService::Access::notAsked:
            rows.push_back(CardNote("Vantor reads today's events on this computer and changes nothing."));
            rows.push_back(tolvin::LabeledContent(ui::Text("Calendar access"),
                                          StyledButton("Allow Calendar Access",
                                                       platform::weakAction(weak, &CalendarService::requestAccess))
                                              .accessibilityIdentifier("settings.calendar.allow")));
            break;
        case CalendarService::Access::granted:
            // Access may be granted while the list is empty; the card then shows just the closing
            // note.
            for (const auto& info : calendar->calendars.get()) rows.push_back(calendarToggle(weak, info));
            break;
        case CalendarService::Access::denied:
            // No desktop has a privacy pane to send the user to, so only the note shows.
            rows.push_back(CardNote("No calendar service runs on this computer, so the island cannot show your events.",
                                    CardNoteTone::warning));
            break;
    }
    rows.push_back(CardNote("Zoom, Meet, Teams and Webex links get a join button, and the closed island counts down the "
                            "last ten minutes before a meeting."));
    return ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(rows));
}

View weatherOptions(const std::shared_ptr<WeatherService>& weather, ui::State<std::string> city) {
    std::weak_ptr<WeatherService> weak = weather;
    const auto& place = weather->place.get();
    const bool locating = weather->isLocating.get();
    // The Set button and the field's submit share this action. It captures the state handle, not
    // the text, so the city is read when the action runs rather than when the row was built.
    auto submit = [weak, city] {
        if (auto w = weak.lock()) w->setCity(city.get());
    };
    std::vector<View> rows;
    rows.push_back(settingsHelp(settingsRow(tolvin::LabeledContent(ui::Text("Place"), ui::Text(place ? place->name : "Not set")
                                                                                 .accessibilityIdentifier("settings.weather.place")),
                                            std::string("mappin")),
                                "Weather place"));
    ui::TextFieldOptions field;
    field.placeholder = "Type a city";
    field.onSubmit = submit;
    field.identifier = "settings.weather.city";
    // Set is disabled while the text is blank, and also while a location is being found, so the
    // button cannot start a city lookup in the middle of that.
    rows.push_back(ui::HStack(ui::VerticalAlignment::center, 8,
                              {ui::TextField(city.get(), city.setter(), field).accessibilityLabel("City"),
                               StyledButton("Set", submit)
                                   .disabled(cityIsBlank(city.get()) || locating)
                                   .accessibilityIdentifier("settings.weather.set")}));
    // The spinner goes in first so that it stands before the button, and it takes no room when
    // nothing is being located.
    std::vector<View> locate;
    if (locating) locate.push_back(ui::ProgressSpinner(12, Color::gray()).accessibilityIdentifier("settings.weather.spinner"));
    locate.push_back(StyledButton("Use My Location", platform::weakAction(weak, &WeatherService::useMyLocation))
                         .disabled(locating)
                         .accessibilityIdentifier("settings.weather.locate"));
    rows.push_back(settingsRow(tolvin::LabeledContent(RowText("Or use where this computer is",
                                                      std::string("The desktop may ask once for location access.")),
                                              ui::HStack(ui::VerticalAlignment::center, 6, std::move(locate))),
                               std::string("location")));
    // The problem is optional, and without one no warning row is added.
    if (const auto& problem = weather->placeProblem.get())
        rows.push_back(CardNote(*problem, CardNoteTone::warning).accessibilityIdentifier("settings.weather.problem"));
    // Neither closure keeps the service alive: once it has gone the switch reads off and a change
    // is dropped.
    Binding<bool> follows([weak] { auto w = weak.lock(); return w && w->followsWeather(); },
                          [weak](bool on) {
                              if (auto w = weak.lock()) w->setFollowsWeather(on);
                          });
    rows.push_back(settingsHelp(settingsRow(tolvin::Toggle("Follow the weather", follows), std::string("cloud.sun.rain"),
                                            std::string("Colours the condition under the temperature by the sky: warm "
                                                        "when clear, deep blue at night, greyer for cloud, rain, snow and fog.")),
                                "Follow the weather")
                       .accessibilityIdentifier("settings.weather.follow"));
    rows.push_back(CardNote("Forecasts come from MET Norway for a spot rounded to about 1 km. A city is looked up once and kept."));
    return ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(rows));
}

}  // namespace

// An empty string has no character to find, so it counts as blank, as does a space followed by a
// tab. " Oslo" is not blank, and neither is a lone line break, which is not among the skipped
// characters.
bool cityIsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

View CalendarWeatherSettingsSection(std::shared_ptr<CalendarService> calendar, std::shared_ptr<WeatherService> weather) {
    std::weak_ptr<CalendarService> weakCalendar = calendar;
    std::weak_ptr<WeatherService> weakWeather = weather;
    // The component captures just the weak pointers made above. The strong ones locked inside last
    // for a single build, and the option builders turn them back into weak ones for their
    // callbacks.
    return ui::Component([weakCalendar, weakWeather] {
        auto city = ui::state(std::string());
        auto calendar = weakCalendar.lock();
        auto weather = weakWeather.lock();
        // Both services are needed: if either has gone, the whole section is empty, not just that
        // service's card. This check also lets the option builders dereference their pointers
        // without testing them.
        if (!calendar || !weather) return View();
        Binding<bool> calendarOn([weakCalendar] { auto c = weakCalendar.lock(); return c && c->isEnabled.get(); },
                                 [weakCalendar](bool on) {
                                     if (auto c = weakCalendar.lock()) c->setEnabled(on);
                                 });
        Binding<bool> weatherOn([weakWeather] { auto w = weakWeather.lock(); return w && w->isEnabled.get(); },
                                [weakWeather](bool on) {
                                    if (auto w = weakWeather.lock()) w->setEnabled(on);
                                });
        // The option rows are built whether or not a feature is on; each card receives its switch
        // and its rows together.
        return ui::VStack(
                   ui::HorizontalAlignment::leading, 18,
                   {
                       FeatureCard("Calendar", "Today's events in the island, with a join button for video calls.", "calendar",
                                   Color::red(), "island.calendar", calendarOn, std::nullopt, View(), calendarOptions(calendar)),
                       FeatureCard("Weather", "The weather for one place, in the island.", "cloud.sun", Color::cyan(),
                                   "island.weather", weatherOn, std::nullopt, View(), weatherOptions(weather, city)),
                   })
            .accessibilityIdentifier("settings.calendarWeather");
    });
}

}  // namespace tolvin
