#pragma once
// A small JSON document of demo events placed around a reference moment:
// {"events": [{"title": "Standup", "start": "9:30", "minutes": 15}, {"title": "Call", "startIn": 5}]}.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Calendar/CalendarEntry.h"
#include "platform/text/Calendar.h"

namespace tolvin {

namespace FakeEvents {

struct Event {
    std::string title;
    std::optional<double> startIn;  // minutes after the reference moment
    std::optional<std::string> start;  // "H:MM" on the reference moment's day; wins when readable
    std::optional<double> minutes;  // 30 when absent
    std::optional<bool> allDay;
    std::optional<std::string> calendar;  // "Fake" when absent
    std::optional<std::string> color;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<std::string> url;
    friend bool operator==(const Event&, const Event&) = default;
};

struct Document {
    std::vector<Event> events;
};

// Anything the document does not say as it must: not JSON, no "events", an event without a
// title, a field of the wrong type, a number of minutes too large to be a moment.
struct DecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Document decode(std::string_view json);
// Entries in document order, ids "fake-0", "fake-1", ...; neither filtered nor sorted.
std::vector<CalendarEntry> parse(std::string_view json, platform::Date now, const platform::text::Calendar& calendar);
// "9:30" and "09:30:xx" read as (9, 30); "930", "24:00", "9:60" and "9:30:15" do not.
std::optional<std::pair<int, int>> clockTime(std::string_view text);

}  // namespace FakeEvents

}  // namespace tolvin
