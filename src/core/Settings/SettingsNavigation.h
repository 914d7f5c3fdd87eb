#pragma once
// The pure rules of the settings navigator: the page it opens on, the What's New banner, and
// keyboard moves through the search results.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/Settings/SettingsPage.h"

namespace tolvin::SettingsNavigation {

// How long a jumped-to setting glows, in seconds after the last jump.
inline constexpr double highlightDuration = 1.6;
// How many search results the sidebar lists.
inline constexpr std::size_t resultLimit = 12;

// The page stored under "settings.page" (any name the forgiving parser takes), else Now Playing.
SettingsPage storedPage(const std::optional<std::string>& stored);

// The banner is due once setup is finished and the notes seen are not this release's.
bool whatsNewDue(bool setupFinished, const std::optional<std::string>& seen, std::string_view release);

// The selection after moving by `by` among `count` results: the first Down selects the first
// result, the first Up the last; no wrap-around. None while there are no results.
std::optional<std::size_t> movedSelection(std::optional<std::size_t> current, long by, std::size_t count);

}  // namespace tolvin::SettingsNavigation
