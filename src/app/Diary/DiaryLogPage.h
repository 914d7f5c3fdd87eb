#pragma once
// The Listening Log's page: a header with the week and its buttons, the week at a glance, the
// week's top songs and artists, and the songs of the selected day. It keeps no state: it shows
// a DiaryLogModel and reports the user's picks and exports through its callbacks.
#include <functional>
#include <memory>

#include "core/Diary/DiaryLogModel.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Types.h"
#include "platform/ui/View.h"
#include "platform/windows/Menu.h"

namespace tolvin {

struct DiaryLogCallbacks {
    std::function<void(const DayKey&)> onPick;
    std::function<void()> onShare;
    std::function<void(platform::ui::ColorScheme)> onExport;
};

platform::ui::View DiaryLogPage(DiaryLogModel model, DiaryLogCallbacks callbacks);
platform::ui::View WeekStrip(const DiaryLogModel& model, std::function<void(const DayKey&)> onPick);
platform::ui::View WeekNumbers(const WeekRecap& recap);

namespace DiaryLogText {
// "Today · Monday 8 June", "Monday 8 June"; "Day" when the calendar cannot form the day.
std::string dayTitle(const DiaryLogModel& model);
// "3 plays · 1h 15m"; none for a day without plays.
std::optional<std::string> dayFootnote(const DiaryLogModel& model);
}  // namespace DiaryLogText

// How a pick moves the page: the spring, or a short ease under reduce motion.
platform::ui::Animation diaryPickAnimation(bool reduceMotion);
// The export menu's entries: "Share…", a divider, "Light PNG…", "Dark PNG…".
std::shared_ptr<platform::Menu> diaryExportMenu(const DiaryLogCallbacks& callbacks);

}  // namespace tolvin
