#pragma once
// One occurrence of an iCalendar event as a CalendarEvent: the store's conversion, kept apart so
// that it can be fed any text. Dates (VALUE=DATE) are whole local days; a floating time is read
// in `floatingZone`; texts are cleaned.
#ifndef LIBICAL_GLIB_UNSTABLE_API
#define LIBICAL_GLIB_UNSTABLE_API 1
#endif
#include <libical-glib/libical-glib.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar/CalendarStore.h"
#include "platform/text/Calendar.h"

namespace platform::calendar {

std::optional<CalendarEvent> eventFromComponent(ICalComponent* component, ICalTime* start, ICalTime* end,
                                                const std::string& sourceUID, const text::Calendar& calendar,
                                                ICalTimezone* floatingZone);

// The first VEVENT of the text (alone or inside a VCALENDAR) with its own DTSTART and DTEND;
// floating times in the calendar's zone. None when there is no event or no readable start.
std::optional<CalendarEvent> eventFromICalendar(std::string_view text, const std::string& sourceUID,
                                                const text::Calendar& calendar);

// The zone libical keeps for the calendar's zone, or UTC.
ICalTimezone* icalZone(const text::Calendar& calendar);

}  // namespace platform::calendar
