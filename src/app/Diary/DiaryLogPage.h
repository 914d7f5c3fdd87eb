#pragma once
// The Listening Log's page: a header with the week and its buttons, the week at a glance, the
// week's top songs and artists, and the songs of the selected day. It keeps no state: it shows
// a DiaryLogModel and reports the user's picks and exports through its callbacks.
#include <functional>
#include <memory>

#include "core/Diary/DiaryLogModel.h"
#include "platform/runtime/Selection.h"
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

// The page's model as its parts read it: the week (and whether the log holds anything) apart
// from the selected day, so a pick within the shown week builds and draws again only the week
// strip and the day's songs. It follows what `read` reads (the log, the selected day) for as
// long as it lives; main thread only, like the observables it reads.
class DiaryLogSource {
public:
    explicit DiaryLogSource(std::function<DiaryLogModel()> read);
    // One model that never changes.
    static std::shared_ptr<DiaryLogSource> constant(DiaryLogModel model);
    DiaryLogSource(const DiaryLogSource&) = delete;
    DiaryLogSource& operator=(const DiaryLogSource&) = delete;

    // The model as it stands, read by no view (what an action needs when it runs).
    const DiaryLogModel& model() const { return *model_.peek(); }

    struct Week {
        WeekRecap recap;
        DayKey today;
        bool isEmpty = true;
        platform::text::Calendar calendar;
        bool operator==(const Week&) const = default;
    };
    // Observed reads: a view reading one hears only of its changes.
    const Week& week() const { return *week_.get(); }
    const DiaryDayLog& day() const { return day_.get(); }

private:
    // Held by pointer (a calendar has no empty value), compared by what they point to.
    struct SameValue {
        template <class P>
        bool operator()(const P& a, const P& b) const {
            return a == b || (a && b && *a == *b);
        }
    };
    platform::Selection<std::shared_ptr<const DiaryLogModel>, SameValue> model_;
    platform::Selection<std::shared_ptr<const Week>, SameValue> week_;
    platform::Selection<DiaryDayLog> day_;
};

platform::ui::View DiaryLogPage(DiaryLogModel model, DiaryLogCallbacks callbacks);
platform::ui::View DiaryLogPage(std::shared_ptr<const DiaryLogSource> source, DiaryLogCallbacks callbacks);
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
