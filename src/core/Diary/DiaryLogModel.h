#pragma once
// The model of the Listening Log page: the week holding the selected day, that day, today, and
// whether the log holds any play; with the page's two ways of moving between weeks.
#include "core/Diary/DiaryDayLog.h"
#include "core/Diary/WeekRecap.h"
#include "platform/text/Calendar.h"

namespace tolvin {

struct DiaryLogModel {
    WeekRecap recap;
    DiaryDayLog day;
    DayKey today;
    bool isEmpty = true;
    platform::text::Calendar calendar;

    // The page for `selected` as the log stands at `now`.
    static DiaryLogModel make(const DiaryStore& store, const DayKey& selected, platform::Date now,
                              const platform::text::Calendar& calendar);

    // The shown week is the current one.
    bool isThisWeek() const;
    // The selected day moved by `weeks` whole weeks, never past today; unchanged when the
    // calendar cannot form or move it.
    DayKey stepped(int weeks) const;

    bool operator==(const DiaryLogModel&) const = default;
};

}  // namespace tolvin
