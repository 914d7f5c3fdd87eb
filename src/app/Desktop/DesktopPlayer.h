#pragma once
// The small player beside the desktop scene: the lock screen's glass player card on a glass of its
// own (DesktopGlass), with a hint that a click on the cover opens the lyrics stage. It lives in a
// floating, non-activating panel placed above the scene's object (below it when there is no room),
// kept 8 points inside the screen's visible frame, and closes on Escape, on a click outside the
// player and the scene, or after the cover click that opens the lyrics.
//
//   auto player = DesktopPlayer::make(DesktopNowPlaying::of(service));
//   player->openLyrics = [stage] { ... };  player->state->lyrics.set(true);
//   player->open(scenePanel);   ...   player->reposition();   ...   player->close();
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Desktop/DesktopScene.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/View.h"
#include "platform/windows/Window.h"

namespace platform {
class WindowServer;
}

namespace tolvin {

class CoverPresenter;
class NowPlayingService;

// What the desktop scene and its player read of the now-playing service (reads are observed) and
// the commands they send it.
struct DesktopNowPlaying {
    std::function<std::optional<PlaybackSnapshot>()> current;
    std::function<platform::ImageRef()> artwork;
    std::function<std::optional<std::string>()> artworkTrack;
    std::function<bool()> artworkPending;
    std::function<platform::Color()> tint;
    std::function<void(const PlayerCommand&)> send;
    // The service's own, holding it weakly (nothing playing once it is gone).
    static DesktopNowPlaying of(const std::shared_ptr<NowPlayingService>& service);
};

struct DesktopPlayerState {
    platform::Observable<bool> shown{false};
    platform::Observable<bool> leaving{false};
    platform::Observable<bool> lyrics{false};
};

// The panel's own key handling: Escape (and the cancel command) run `onCancel`.
namespace DesktopPlayerPanel {
std::shared_ptr<platform::Window> make(platform::WindowServer& server, std::function<void()> onCancel);
}

class DesktopPlayer : public std::enable_shared_from_this<DesktopPlayer> {
public:
    static constexpr platform::Size panelSize{354, 184};
    static constexpr platform::Size cardSize{330, 138};
    static constexpr double edgeInset = 8;
    static constexpr double closeDelay = 0.52;
    static constexpr double reducedCloseDelay = 0.1625;

    struct Environment {
        std::shared_ptr<platform::WindowServer> server;  // the installed one
        std::function<bool()> reduceMotion;              // the desktop's setting
    };
    static std::shared_ptr<DesktopPlayer> make(DesktopNowPlaying nowPlaying, Environment environment = {});
    ~DesktopPlayer();

    const DesktopNowPlaying& nowPlaying() const { return nowPlaying_; }
    const std::shared_ptr<platform::Window>& panel() const { return panel_; }
    std::shared_ptr<platform::Window> anchor() const { return anchor_.lock(); }
    const std::shared_ptr<DesktopPlayerState>& state() const { return state_; }
    const std::shared_ptr<CoverPresenter>& cover() const { return cover_; }
    std::size_t monitorCount() const { return monitors_.size(); }
    // Set by the controller; present exactly while `state()->lyrics` is true.
    std::function<void()> openLyrics;
    // The style margin of the scene the anchor shows (40 when the anchor is no scene).
    std::function<double()> anchorMargin;

    void open(std::shared_ptr<platform::Window> anchor);
    void close();
    void reposition();
    void coverClicked();

    // Where the panel goes for an anchor frame, a margin and a visible frame.
    static platform::Rect placement(const platform::Rect& anchor, double margin, const platform::Rect& visible);

    struct Private {};
    DesktopPlayer(Private, DesktopNowPlaying nowPlaying, Environment environment);

private:
    void installMonitors();
    bool reduceMotion() const;

    DesktopNowPlaying nowPlaying_;
    Environment env_;
    std::shared_ptr<platform::Window> panel_;
    std::weak_ptr<platform::Window> anchor_;
    std::vector<platform::ObserverToken> monitors_;
    std::shared_ptr<DesktopPlayerState> state_ = std::make_shared<DesktopPlayerState>();
    std::shared_ptr<CoverPresenter> cover_;
    platform::TaskHandle closing_;
};

// The player's content: the glass card, the hint, and the entrance and exit.
platform::ui::View DesktopPlayerView(const DesktopNowPlaying& nowPlaying, const std::shared_ptr<DesktopPlayerState>& state,
                                     const std::shared_ptr<CoverPresenter>& cover, std::function<void()> onCover);
// The player's glass: a dark translucent fill, the tint, a sheen, a rim and a shadow.
platform::ui::View DesktopGlass(platform::Color tint);

}  // namespace tolvin
