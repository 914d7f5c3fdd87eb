#pragma once
// The island's calendar page: the date and today's events with their times, countdowns, "Now"
// marks and join buttons, or a notice when there is nothing to read. Small (a date badge beside
// three events) in the opened island, large (a seven-day wheel above six) in the big island. It
// holds no state: it draws the service's access, demo flag and entries for the minute the
// timeline last ticked.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Calendar/CalendarService.h"
#include "platform/graphics/Color.h"
#include "platform/text/Calendar.h"
#include "platform/ui/View.h"

namespace tolvin {

// A calendar's colour text as a colour: spaces and tabs around it ignored, one leading "#"
// dropped, then exactly six hexadecimal digits (a leading "+" among them is read as the number
// parser reads it). Opaque sRGB; none for anything else.
std::optional<platform::Color> calendarColor(const std::optional<std::string>& text);

// The page's rules, apart from its drawing.
namespace CalendarPageRules {
// Notice texts, as this system words them: there is no permission to deny here, only a calendar
// service that is not running.
inline constexpr const char* emptyDay = "No events today.";
inline constexpr const char* unavailable = "No calendar service runs on this computer.";
inline constexpr const char* notAsked = "Vantor can show today's events here.";
inline constexpr const char* allowButton = "Allow Calendar Access";
inline constexpr const char* privacyButton = "Open Privacy Settings";

// Which of today's entries show under `limit`: all when they fit; else the ones not past, or,
// when too few are left, the latest ones of the day.
std::vector<CalendarEntry> visible(const std::vector<CalendarEntry>& entries, platform::Date now, int limit);
// Whole minutes to the start, rounded up; none once it has begun (or for a date that is no date).
std::optional<int> minutesLeft(const CalendarEntry& entry, platform::Date now);
// "All day", or the start (large: start – end) in the calendar's short time.
std::string timeText(const CalendarEntry& entry, bool large, const platform::text::Calendar& calendar);
// Stand-ins as wide as the widest time text `timeText` can give in the calendar's locale (the
// widest range, large): every hour of `day` once, each digit written as 0, since the column
// draws digits all alike wide. The column is sized to fit them, so no time is ever cut.
std::vector<std::string> widestTimeTexts(bool large, const platform::text::Calendar& calendar, platform::Date day);
// The large row's second line: the meeting service, the location or the calendar's title.
std::optional<std::string> detail(const CalendarEntry& entry);
// The badge: "in N min" within the hour, "Now" while a timed event runs, else none.
std::optional<std::string> badge(const CalendarEntry& entry, platform::Date now);
// "MON", "14", "Dec" of the badge and the wheel's cells, in the calendar's locale.
std::string weekdayText(platform::Date day, const platform::text::Calendar& calendar);
std::string dayText(platform::Date day, const platform::text::Calendar& calendar);
std::string monthText(platform::Date day, const platform::text::Calendar& calendar);
// The wheel's days: three before to three after the start of `now`'s day (days that cannot be
// formed are left out), with their distance from today.
struct WheelDay {
    platform::Date date;
    int distance = 0;  // -3 ... 3
};
std::vector<WheelDay> wheelDays(platform::Date now, const platform::text::Calendar& calendar);
// The first moment of the minute holding `now`: where the page's timeline starts.
platform::Date minuteStart(platform::Date now);
}  // namespace CalendarPageRules

platform::ui::View CalendarPage(std::shared_ptr<CalendarService> calendar, bool large);

}  // namespace tolvin
