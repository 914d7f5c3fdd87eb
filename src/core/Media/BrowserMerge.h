#pragma once
// Which of two readings to show: the players' (Spotify or Music) or a browser tab's.
#include <optional>

#include "core/Media/PlaybackModel.h"

namespace tolvin {

namespace BrowserMerge {
// No browser reading gives the app reading; an app reading that is absent, stopped or without a
// track gives the browser reading; otherwise the browser reading when it plays, else the app
// reading when it plays, else the browser reading.
std::optional<PlaybackSnapshot> choose(const std::optional<PlaybackSnapshot>& app,
                                       const std::optional<PlaybackSnapshot>& browser);
}  // namespace BrowserMerge

}  // namespace tolvin
