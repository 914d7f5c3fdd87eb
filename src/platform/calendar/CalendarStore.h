#pragma once
// The user's calendars: whether we may read them, the event calendars, the events of a span
// of time, and a notice when any of it changes.
//
// On Linux the store is Evolution Data Server (libecal): `evolution()`. Its client runs on a
// thread of its own with its own GLib main context, started by the first fetch or change
// subscription and ended when the store is released. Every answer comes back on the main loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform::calendar {

enum class AuthorizationStatus { notDetermined, restricted, denied, fullAccess, writeOnly };

struct CalendarSource {
    std::string id;
    std::string title;
    std::optional<std::string> colorText;  // as the store keeps it ("#1badf8", "rgb(…)"); not checked
    friend bool operator==(const CalendarSource&, const CalendarSource&) = default;
};

struct CalendarEvent {
    std::string id;  // stable and distinct for each occurrence
    std::string title;
    Date start;
    Date end;
    bool isAllDay = false;
    std::string calendarID;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<std::string> url;
    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

struct CalendarSnapshot {
    std::vector<CalendarSource> calendars;
    std::vector<CalendarEvent> events;
    friend bool operator==(const CalendarSnapshot&, const CalendarSnapshot&) = default;
};

class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    // Asks the user for full access where the store asks at all; `answer` runs on the main loop.
    virtual void requestFullAccess(std::function<void(bool granted)> answer) = 0;
    // The event calendars and the events overlapping [start, end), read off the main thread;
    // `done` runs on the main loop with both together.
    virtual void fetch(Date start, Date end, std::function<void(CalendarSnapshot)> done) = 0;
    // Main loop: after an event or a calendar was added, changed or removed (bursts coalesced).
    [[nodiscard]] virtual ObserverToken observeChanges(std::function<void()> handler) = 0;
};

// How the application reaches a store: the permission without asking, and the store itself
// (made on first need).
struct CalendarBackend {
    std::function<AuthorizationStatus()> authorizationStatus;
    std::function<std::shared_ptr<CalendarStore>()> makeStore;
};

// Evolution Data Server on the session bus. Full access when its source registry is owned or
// activatable there (it asks nothing); restricted without a bus or without the registry.
CalendarBackend evolution();

// Text from a calendar store made safe to show: repaired UTF-8, without control characters
// (line breaks and tabs stay) or the bidirectional overrides and isolates.
std::string cleanText(std::string_view text);

}  // namespace platform::calendar
