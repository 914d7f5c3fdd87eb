#pragma once
// The gallery's views: a still picture of a look (a flat plate until the still cache has the
// picture), the tile every picked look is shown as, and the face of the "more" tile.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Lyrics/LyricsStillCache.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

namespace tolvin {

// Holds still views back until their page is on screen (the settings window opens it for its
// Lyrics page). Without one in the environment a still view asks for its picture at once.
class LyricsStillGate {
public:
    virtual ~LyricsStillGate() = default;
    virtual bool isOpen() = 0;
    // Returns at the next change (callers check isOpen() again); throws when cancelled.
    virtual platform::Task<> untilChanged() = 0;
};
extern const platform::ui::EnvironmentKey<std::shared_ptr<LyricsStillGate>> lyricsStillGateKey;

// Waits on the main loop for the cache's picture (none when painting failed). Cancelling the
// waiting task ends the wait; the painting goes on and is stored.
platform::Task<platform::ImageRef> awaitStill(LyricsStillCache& cache, LyricsStillCache::Key key);

namespace LyricsStillLook {
// The flat colour shown before a picture exists: light grey on white, dark grey otherwise.
platform::Color plate(const LyricsStillCache::Kind& kind);
}

// `size` in points; the picture is asked for at the display scale. The cache defaults to the
// shared one (it must outlive the view).
platform::ui::View LyricsStillView(LyricsStillCache::Kind kind, platform::Size size, LyricsStillCache* cache = nullptr);

namespace LyricsTileLook {
inline constexpr platform::Color ring{244 / 255.0, 145 / 255.0, 42 / 255.0};
double cornerRadius(platform::Size size);
double titleSize(platform::Size size);
std::string accessibilityLabel(const std::string& title, bool modified);
}  // namespace LyricsTileLook

platform::ui::View LyricsTile(std::string title, platform::Size size, bool selected, bool modified,
                              std::optional<std::string> help, std::string identifier, std::function<void()> action,
                              platform::ui::View picture);

// The "more" tile's picture: "+N" for the hidden choices, or an upward chevron when open.
platform::ui::View LyricsMoreTileFace(long long hidden, bool open);

}  // namespace tolvin
