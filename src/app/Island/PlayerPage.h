#pragma once
// The now-playing page of the island in its two sizes, with the notices that stand in for it
// when nothing plays. Main thread.
#include <memory>
#include <string>

#include "core/Media/PlaybackModel.h"
#include "platform/ui/Kit.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// The open island's page: the compact card, else a notice.
platform::ui::View NowPlayingPanel(std::shared_ptr<IslandController> island);
// The big island's page: large cover and titles, the output list beside them when asked for.
platform::ui::View BigNowPlaying(std::shared_ptr<IslandController> island);
platform::ui::View PlayerCard(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot, const Track& track);
// Artist and album joined by " — ", leaving out each that is empty.
std::string playerCardSubtitle(const Track& track);

// Any MPRIS player on the desktop counts, so the hint names none.
inline constexpr const char* emptyNoticeHint = "Play something in a music player and it shows up here.";
platform::ui::View EmptyNotice();
platform::ui::View PermissionNotice(PlayerApp app);
platform::ui::ButtonStyle CapsuleButtonStyle();

}  // namespace tolvin
