#pragma once
// The small views of the Listening Log page: the day chip, the ranked rows of top songs and
// artists, a song of the day, the one-line note of an empty list, the invitation of an empty
// log, the title-and-subtitle lines, the short duration text and the page's small buttons.
#include <cstdint>
#include <functional>
#include <string>

#include "core/Diary/DiaryDayLog.h"
#include "core/Diary/WeekRecap.h"
#include "platform/text/Calendar.h"
#include "platform/ui/Kit.h"
#include "platform/ui/View.h"

namespace tolvin {

platform::ui::View DayChip(WeekRecap::Day day, const platform::text::Calendar& calendar, bool selected, bool today,
                           bool future, std::function<void()> action);
platform::ui::View EntryRow(int rank, WeekRecap::Entry entry, bool artist);
platform::ui::View DaySongRow(DiaryDayLog::Song song, const platform::text::Calendar& calendar);
platform::ui::View LogNote(std::string text);
platform::ui::View EmptyLogRow();

namespace LogText {
platform::ui::View Lines(std::string title, std::string subtitle, bool wraps);
// Minutes as the locale's narrow hours and minutes ("1h 15m"); negative counts as 0.
std::string duration(std::int64_t minutes);
// "1 play", "0 plays", "3 plays".
std::string plays(std::int64_t count);
}  // namespace LogText

namespace LogButtonStyle {
platform::ui::Shape shape();  // rounded rectangle, radius 8, continuous corners
platform::ui::ButtonStyle style();
}  // namespace LogButtonStyle

}  // namespace tolvin
