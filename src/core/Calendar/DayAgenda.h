#pragma once
// The rules of today's list: which events it holds and in which order, each one's phase, the
// next event, its ten-minute countdown, and the next moment that countdown changes.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Calendar/CalendarEntry.h"
#include "platform/text/Calendar.h"

namespace tolvin {

struct Countdown {
    CalendarEntry entry;
    int minutes = 0;
    friend bool operator==(const Countdown&, const Countdown&) = default;
};

namespace DayAgenda {
// An event counts down only in the last ten minutes before it starts.
inline constexpr double countdownWindow = 600;

// The entries of the day holding `now` in `calendar`, without hidden calendars: all-day first,
// then by start, then by title in file-browser order; ties keep their input order.
std::vector<CalendarEntry> today(const std::vector<CalendarEntry>& entries, platform::Date now,
                                 const platform::text::Calendar& calendar, const std::set<std::string>& hidden);
EventPhase phase(const CalendarEntry& entry, platform::Date now);
// The timed entry starting soonest strictly after `now` (the first in list order among equals).
std::optional<CalendarEntry> next(const std::vector<CalendarEntry>& entries, platform::Date now);
// Whole minutes left, rounded up, 1 to 10; none outside the window and for all-day entries.
std::optional<int> countdownMinutes(const CalendarEntry& entry, platform::Date now);
std::optional<Countdown> countdown(const std::vector<CalendarEntry>& entries, platform::Date now);
// When the next event's countdown opens or drops a minute; none without a next event.
std::optional<platform::Date> nextChange(const std::vector<CalendarEntry>& entries, platform::Date now);
}  // namespace DayAgenda

}  // namespace tolvin
