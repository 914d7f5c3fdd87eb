#pragma once
// The Now Playing page's first card: the song playing now with its cover, how often it was heard
// this week, a like button for the players that can like, a time line that advances once a
// second, and previous, play/pause and next. It keeps nothing of its own: it reads the
// now-playing service and sends its commands there. The time line ticks only while a song with a
// known length plays on the shown Now Playing page of a visible window; otherwise it is drawn
// once per re-render, and only the time line redraws when it ticks.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Media/PlaybackModel.h"
#include "core/Media/PlayerScripts.h"
#include "core/Settings/TimeLine.h"
#include "platform/foundation/Date.h"
#include "platform/text/Calendar.h"

namespace tolvin {

class DiaryController;
class DiaryService;
class DiaryStore;
class NowPlayingService;
class SettingsNavigator;

// A null service reads as nothing playing.
View PlayerCard(std::shared_ptr<NowPlayingService> nowPlaying, std::shared_ptr<DiaryController> diary,
                std::shared_ptr<SettingsNavigator> navigator);

// The bar with its fill and the elapsed and remaining texts; one accessibility element.
View TimeLineView(const TimeLine& line);

// A transport button: the symbol at `size`, semibold, in a 36 by 30 frame that answers clicks.
View ControlButton(const std::string& symbol, double size, const std::string& label, std::function<void()> action);

struct ListensThisWeek {
    std::shared_ptr<DiaryService> service;
    std::string trackID;

    // Plays of `trackID` in the calendar week that holds `now`; 0 when the calendar gives no week.
    static int listens(const DiaryStore& store, const platform::text::Calendar& calendar, platform::Date now,
                       const std::string& trackID);
    // "1 listen this week", "3 listens this week"; none below one.
    static std::optional<std::string> text(int listens);
    View body() const;
};

namespace PlayerCardRules {
// The like button exists for a snapshot with a track whose player can like here.
bool showsLike(const std::optional<PlaybackSnapshot>& snapshot, const PlayerCapabilities& capabilities);
// Whether the time line ticks: a playing song with a length, on a visible page.
bool ticks(const std::optional<PlaybackSnapshot>& snapshot, bool visible);
}  // namespace PlayerCardRules

}  // namespace tolvin
