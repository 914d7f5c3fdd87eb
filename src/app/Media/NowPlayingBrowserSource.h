#pragma once
// What the now-playing service needs of the browser source (media tabs of the user's
// browsers): its current reading, and the way commands and focus reach the tab. The browser
// bridge implements it; the service works without one.
#include <optional>

#include "core/Media/PlaybackModel.h"

namespace tolvin {

class NowPlayingBrowserSource {
public:
    virtual ~NowPlayingBrowserSource() = default;
    // The reading of the current media tab (app browser), absent when none.
    virtual std::optional<PlaybackSnapshot> snapshot() const = 0;
    // Carries a command to the tab shown in `showing`; the source updates and republishes itself.
    virtual void send(const PlayerCommand& command, const PlaybackSnapshot& showing) = 0;
    // Raises the tab's browser.
    virtual void focus(const PlaybackSnapshot& snapshot) = 0;
};

}  // namespace tolvin
