/*
 * Assembles the page's model from the store in one go and works out which day a step between weeks
 * lands on.
 */
#include "core/Diary/DiaryLogModel.h"

#include <algorithm>

namespace tolvin {

DiaryLogModel DiaryLogModel::make(const DiaryStore& store, const DayKey& selected, platform::Date now,
                                  const platform::text::Calendar& calendar) {
    // A day the calendar cannot form shows the current week around it.
    const platform::Date inWeek = selected.date(calendar).value_or(now);
    return DiaryLogModel{WeekRecap(store, inWeek, now, calendar), DiaryDayLog(store, selected, calendar),
                         DayKey(now, calendar), store.plays().empty(), calendar};
}

// `today` was fixed in make(), so the answer does not follow the clock until a new model is made.
bool DiaryLogModel::isThisWeek() const {
    return std::any_of(recap.days.begin(), recap.days.end(), [&](const WeekRecap::Day& d) { return d.day == today; });
}

DayKey DiaryLogModel::stepped(int weeks) const {
    const auto start = day.day.date(calendar);
    if (!start) return day.day;
    const auto moved = calendar.dateByAdding(platform::text::CalendarUnit::day, weeks * 7, *start);
    if (!moved) return day.day;
    const DayKey result(*moved, calendar);
    // If today is Wednesday, one week on from last Friday would be the coming Friday, so the
    // result is today.
    return result > today ? today : result;
}

}  // namespace tolvin
