#pragma once
// A week of the listening log as a shareable card, 400 x 560 points: a coloured header with the
// week, a title and its numbers, then a bar per day, the top three songs and artists, and
// whether the week is complete. Drawn off screen only; covers come from the artwork cache in
// the environment (`diaryArtworkKey`), loaded beforehand by whoever renders it.
#include "core/Diary/WeekRecap.h"
#include "platform/text/Calendar.h"
#include "platform/ui/View.h"

namespace tolvin {

namespace RecapCard {
inline constexpr double width = 400, height = 560, headerHeight = 196;
// The header's two gradient ends.
std::pair<CoverColour, CoverColour> colours(const WeekRecap& recap);
// A day's bar: 5 points for none, else its share of the busiest day's 36, at least 5.
double barHeight(std::int64_t plays, std::int64_t busiest);
// "Complete", or "So far · complete " and when it will be, in the user's own calendar.
std::string readiness(const WeekRecap& recap, const platform::text::Calendar& userCalendar);
}  // namespace RecapCard

platform::ui::View RecapCardView(WeekRecap recap, platform::text::Calendar calendar);

}  // namespace tolvin
