#pragma once
// One event of today as the calendar shows it, and its phase at a moment.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/Calendar/MeetingLink.h"
#include "platform/foundation/Date.h"

namespace tolvin {

struct CalendarEntry {
    std::string id;
    std::string title;
    platform::Date start;
    platform::Date end;
    bool isAllDay = false;
    std::string calendarID;
    std::string calendarTitle;
    std::optional<std::string> colorHex;  // "#RRGGBB", upper case
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<std::string> url;

    CalendarEntry() = default;
    // An end before the start becomes the start: a zero-length event.
    CalendarEntry(std::string id, std::string title, platform::Date start, platform::Date end, bool isAllDay,
                  std::string calendarID, std::string calendarTitle, std::optional<std::string> colorHex,
                  std::optional<std::string> location, std::optional<std::string> notes, std::optional<std::string> url);

    // The first meeting link in the URL, then the location, then the notes.
    std::optional<MeetingLink> meeting() const;

    friend bool operator==(const CalendarEntry&, const CalendarEntry&) = default;
};

// Dates are seconds since 2001-01-01 UTC; absent optional fields are left out. Reading keeps an
// end before the start as it stands, and throws nlohmann's errors on missing or mistyped fields.
void to_json(nlohmann::json& j, const CalendarEntry& entry);
void from_json(const nlohmann::json& j, CalendarEntry& entry);

enum class EventPhase { past, now, upcoming };

}  // namespace tolvin
