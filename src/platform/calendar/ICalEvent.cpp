/*
 * Turns libical components into CalendarEvent values. Text is parsed, its VEVENT picked out and
 * handed on with its DTSTART and DTEND; a caller with one instance of an event can enter at that
 * second step with the instance's own times. Both times pass through one helper that gives a
 * moment or nothing: without a start there is no event, while a missing end is filled in.
 */
#include "platform/calendar/ICalEvent.h"

#include "platform/foundation/URL.h"

namespace platform::calendar {

namespace {

std::optional<std::string> optionalText(const char* text) {
    if (!text || !*text) return std::nullopt;
    return cleanText(text);
}

std::optional<Date> moment(ICalTime* time, const text::Calendar& calendar, ICalTimezone* floatingZone, bool& isDate) {
    // On this path isDate is left untouched, so callers initialise it.
    if (!time || i_cal_time_is_null_time(time) || !i_cal_time_is_valid_time(time)) return std::nullopt;
    isDate = i_cal_time_is_date(time);
    if (isDate) {
        // A date is the whole day wherever the user is: local midnight.
        return calendar.date(
            {.year = i_cal_time_get_year(time), .month = i_cal_time_get_month(time), .day = i_cal_time_get_day(time)});
    }
    // The time's own zone wins over floatingZone: 09:00 in Berlin in winter is 08:00 UTC, while a
    // floating 09:00 read in New York is 14:00 UTC.
    ICalTimezone* zone = i_cal_time_is_utc(time) ? i_cal_timezone_get_utc_timezone() : i_cal_time_get_timezone(time);
    return Date{static_cast<double>(i_cal_time_as_timet_with_zone(time, zone ? zone : floatingZone))};
}

}  // namespace

ICalTimezone* icalZone(const text::Calendar& calendar) {
    ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(calendar.timeZoneIdentifier().c_str());
    return zone ? zone : i_cal_timezone_get_utc_timezone();
}

std::optional<CalendarEvent> eventFromComponent(ICalComponent* component, ICalTime* instanceStart, ICalTime* instanceEnd,
                                                const std::string& sourceUID, const text::Calendar& calendar,
                                                ICalTimezone* floatingZone) {
    bool startIsDate = false, endIsDate = false;
    const auto start = moment(instanceStart, calendar, floatingZone, startIsDate);
    if (!start) return std::nullopt;
    auto end = moment(instanceEnd, calendar, floatingZone, endIsDate);
    // A missing end, or one before the start, gives an event of no length; an all-day one is then
    // widened below.
    if (!end || !(*end >= *start)) end = *start;
    // A lone DTSTART of 5 March ends at midnight on 6 March. The step goes through the calendar
    // because a day with a clock change is not 86400 seconds long.
    if (startIsDate && *end <= *start)
        end = calendar.dateByAdding(text::CalendarUnit::day, 1, *start).value_or(*start + 86400);
    CalendarEvent event;
    const char* uid = i_cal_component_get_uid(component);
    // The start tells apart occurrences that share a UID. Encoding escapes any "/" within the
    // parts: source "home", UID "x/1" and start 1700000000 give "home/x%2F1/1700000000".
    event.id = percentEncode(sourceUID, PercentEncodeSet::unreserved) + "/" +
               percentEncode(uid ? uid : "", PercentEncodeSet::unreserved) + "/" +
               std::to_string(static_cast<long long>(start->secondsSince1970));
    const char* summary = i_cal_component_get_summary(component);
    event.title = cleanText(summary ? summary : "");
    event.start = *start;
    event.end = *end;
    event.isAllDay = startIsDate;
    event.calendarID = sourceUID;
    event.location = optionalText(i_cal_component_get_location(component));
    event.notes = optionalText(i_cal_component_get_description(component));
    if (ICalProperty* url = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY)) {
        event.url = optionalText(i_cal_property_get_url(url));
        g_object_unref(url);
    }
    return event;
}

std::optional<CalendarEvent> eventFromICalendar(std::string_view text, const std::string& sourceUID,
                                                const text::Calendar& calendar) {
    // The parser needs a terminating NUL, which a string_view does not promise.
    const std::string copy(text);
    ICalComponent* parsed = i_cal_component_new_from_string(copy.c_str());
    if (!parsed) return std::nullopt;
    ICalComponent* event = nullptr;
    // The extra reference makes both branches own `event`, so it and `parsed` are each released
    // once below.
    if (i_cal_component_isa(parsed) == I_CAL_VEVENT_COMPONENT)
        event = static_cast<ICalComponent*>(g_object_ref(parsed));
    else
        event = i_cal_component_get_first_component(parsed, I_CAL_VEVENT_COMPONENT);
    std::optional<CalendarEvent> out;
    if (event) {
        ICalTime* start = i_cal_component_get_dtstart(event);
        ICalTime* end = i_cal_component_get_dtend(event);
        out = eventFromComponent(event, start, end, sourceUID, calendar, icalZone(calendar));
        if (start) g_object_unref(start);
        if (end) g_object_unref(end);
        g_object_unref(event);
    }
    g_object_unref(parsed);
    return out;
}

}  // namespace platform::calendar
