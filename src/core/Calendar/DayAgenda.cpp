/*
 * Works out today's list and the countdown to the next event from plain entries and a given
 * moment, keeping no state. countdown chains next and countdownMinutes, and nextChange starts from
 * the same next, so a display that refreshes at the moment it returns follows the same event. The
 * window constant is shared by both, which keeps the opening moment and the minute count in step.
 */
#include "core/Calendar/DayAgenda.h"

#include <algorithm>
#include <cmath>

#include "platform/text/Unicode.h"

namespace tolvin {

using platform::Date;

std::vector<CalendarEntry> DayAgenda::today(const std::vector<CalendarEntry>& entries, Date now,
                                            const platform::text::Calendar& calendar,
                                            const std::set<std::string>& hidden) {
    const Date dayStart = calendar.startOfDay(now);
    // The day's end comes from the calendar, not from adding 86400 seconds, because a day on which
    // the clocks change is longer or shorter.
    const auto dayEnd = calendar.dateByAdding(platform::text::CalendarUnit::day, 1, dayStart);
    if (!dayEnd) return {};
    // Sorted by reference, copied once.
    std::vector<const CalendarEntry*> kept;
    kept.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!hidden.empty() && hidden.count(entry.calendarID)) continue;
        // A NaN start fails every comparison and so never reaches the sort.
        if (!(entry.start < *dayEnd)) continue;
        const bool zeroLength = entry.end == entry.start;
        // An event from 23:00 to midnight yesterday ends exactly at dayStart and is left out; one
        // lasting until 01:00 stays. A zero-length event at midnight would fail the first test,
        // hence the second.
        if (entry.end > dayStart || (zeroLength && entry.start >= dayStart)) kept.push_back(&entry);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const CalendarEntry* a, const CalendarEntry* b) {
        if (a->isAllDay != b->isAllDay) return a->isAllDay;
        if (a->start != b->start) return a->start < b->start;
        return platform::unicode::localizedStandardCompare(a->title, b->title) < 0;
    });
    std::vector<CalendarEntry> out;
    out.reserve(kept.size());
    for (const auto* entry : kept) out.push_back(*entry);
    return out;
}

EventPhase DayAgenda::phase(const CalendarEntry& entry, Date now) {
    // All-day entries count as now whatever their dates, so past ones are not recognised here.
    if (entry.isAllDay) return EventPhase::now;
    if (now < entry.start) return EventPhase::upcoming;
    if (now < entry.end) return EventPhase::now;
    return EventPhase::past;
}

std::optional<CalendarEntry> DayAgenda::next(const std::vector<CalendarEntry>& entries, Date now) {
    const CalendarEntry* best = nullptr;
    for (const auto& entry : entries) {
        if (entry.isAllDay || !(entry.start > now)) continue;
        if (!best || entry.start < best->start) best = &entry;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<int> DayAgenda::countdownMinutes(const CalendarEntry& entry, Date now) {
    if (entry.isAllDay) return std::nullopt;
    const double lead = entry.start - now;
    // Written as a negated range so that a NaN lead is refused too.
    if (!(lead > 0 && lead <= countdownWindow)) return std::nullopt;
    // 600 seconds give 10, 61 give 2 and 60 give 1.
    return static_cast<int>(std::ceil(lead / 60));
}

std::optional<Countdown> DayAgenda::countdown(const std::vector<CalendarEntry>& entries, Date now) {
    auto upcoming = next(entries, now);
    if (!upcoming) return std::nullopt;
    auto minutes = countdownMinutes(*upcoming, now);
    if (!minutes) return std::nullopt;
    return Countdown{std::move(*upcoming), *minutes};
}

std::optional<Date> DayAgenda::nextChange(const std::vector<CalendarEntry>& entries, Date now) {
    auto upcoming = next(entries, now);
    if (!upcoming) return std::nullopt;
    const double lead = upcoming->start - now;
    if (!std::isfinite(lead)) return std::nullopt;
    // With 900 seconds to go, the countdown opens in 300.
    if (lead > countdownWindow) return upcoming->start - countdownWindow;
    // The rounded-up count drops when the lead passes the next whole minute: r seconds from now.
    const double r = std::fmod(lead, 60.0);
    // At 150 seconds the count is 3 and r is 30; by then 120 are left and it shows 2. At exactly
    // 120, r is 0 and the count holds for a full minute more.
    return r > 0 ? now + r : now + 60.0;
}

}  // namespace tolvin
