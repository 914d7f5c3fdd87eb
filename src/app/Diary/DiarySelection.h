#pragma once
// The Listening Log's selected day, shared by the window and its page. It lives as long as the
// process and moves only when the user picks a day: never back to today by itself.
#include "core/Diary/DiaryRecords.h"
#include "platform/runtime/Observable.h"
#include "platform/text/Calendar.h"

namespace tolvin {

class DiarySelection {
public:
    DiarySelection(const platform::text::Calendar& calendar, platform::Date now) : day(DayKey(now, calendar)) {}

    // Observed; setting the day it holds notifies nobody.
    platform::Observable<DayKey> day;

    void show(const DayKey& picked) { day.set(picked); }
};

}  // namespace tolvin
