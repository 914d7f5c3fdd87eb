#pragma once
// The player page's controls: the cover (click, drag-out, menu), the transport row, the heart,
// and the player menu shared by the cover and the row. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Media/PlaybackModel.h"
#include "platform/ui/View.h"

namespace platform {
class Menu;
}

namespace tolvin {

class IslandController;

// What a click on the cover does, as its tooltip and accessibility label say it.
std::string coverHelp(const IslandController& island, const PlaybackSnapshot& snapshot);

// The cover square (or, with `asRecord`, the turning record). A click runs the island's cover
// action, a drag of 6 points or more lifts the cover out while the desktop takes drops, and a
// secondary click opens the player menu.
platform::ui::View CoverButton(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot, const Track& track,
                               double size, double cornerRadius, bool asRecord);
// Previous, play or pause, next and, unless the side volume shows, the output button.
// `spacing` absent: 16 × scale.
platform::ui::View TransportRow(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot, double scale,
                                std::optional<double> spacing = std::nullopt);
platform::ui::View TransportButton(std::string systemName, double size, std::string label, std::function<void()> action);
// The heart, for players that can like a song; empty otherwise.
platform::ui::View LikeButton(std::shared_ptr<IslandController> island, double size);
std::shared_ptr<platform::Menu> PlayerMenuItems(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot);

// The cover image in a rounded square (a note on a faint tile while there is none).
platform::ui::View IslandCoverArt(const platform::ImageRef& image, double size, double cornerRadius);

// Side volume on: the feature is active and the preference is on.
bool sideVolumeOn(const IslandController& island);

}  // namespace tolvin
