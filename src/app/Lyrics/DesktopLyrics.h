#pragma once
// Desktop lyrics: the words of the playing song drawn straight onto the desktop of every chosen
// display, in a transparent, click-through window just above the desktop and below every ordinary
// window, on every workspace. The controller decides when they
// show (switched on, the feature active, not locked, synced lyrics a word stage can lay out, music
// playing or paused for less than the grace), opens, refits and closes one window per target
// display, keeps one scene per window fed with the shared cover, and keeps the display awake while
// they show.
//
// Without a compositing manager a transparent window would paint the desktop black: then it opens
// no window (and says so once in the log) until one appears.
//
//   auto desktop = DesktopLyricsController::make(lyrics, features, nowPlaying, lockStage);
//   desktop->start();   // once; it lives for the whole run
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsScreens.h"
#include "app/Lyrics/SceneHostView.h"
#include "core/Lyrics/LyricsPolicies.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace platform {
class Window;
class WindowServer;
}  // namespace platform

namespace tolvin {

class CoverPresenter;
class FeatureRegistry;
class LockStageHandle;
class LyricsPlacement;
class LyricsScene;
class LyricsService;
class LyricsTranslator;
class NowPlayingService;
class ScreenKeeper;

class DesktopLyricsController : public std::enable_shared_from_this<DesktopLyricsController> {
public:
    // The window names of the hosts' frame subscriptions: the lead's, then "-2", "-3", ...
    static constexpr const char* subscriptionName = "desktop-lyrics";

    // What it reads of the now-playing service; reads inside are observed.
    struct Reading {
        std::optional<PlaybackSnapshot> current;
        platform::ImageRef artwork;
        std::optional<std::string> artworkTrack;
        bool artworkPending = false;
    };

    // Where it meets the rest; empty members take the application's own.
    struct Environment {
        std::function<Reading()> nowPlaying;        // the service's observed state
        std::function<bool()> isLocked;             // the lock controller's monitor
        LyricsPlacement* placement = nullptr;       // LyricsPlacement::shared()
        std::shared_ptr<ScreenKeeper> keeper;       // one with the desktop lyrics reason
        std::shared_ptr<CoverPresenter> cover;      // a new one
        std::shared_ptr<FrameScheduler> scheduler;  // the shared frame scheduler
        std::shared_ptr<platform::WindowServer> server;               // the installed one
        std::function<std::vector<LyricsScreens::Entry>()> screens;  // LyricsScreens::connected
        std::function<LyricsScene::Environment()> sceneEnvironment;  // each scene's (default: shared stores)
        std::shared_ptr<platform::Clock> clock;    // dates of pauses (the current clock)
    };

    static std::shared_ptr<DesktopLyricsController> make(std::shared_ptr<LyricsService> service,
                                                         std::shared_ptr<FeatureRegistry> features,
                                                         std::shared_ptr<NowPlayingService> nowPlaying,
                                                         std::shared_ptr<LockStageHandle> lockStage,
                                                         Environment environment);
    static std::shared_ptr<DesktopLyricsController> make(std::shared_ptr<LyricsService> service,
                                                         std::shared_ptr<FeatureRegistry> features,
                                                         std::shared_ptr<NowPlayingService> nowPlaying,
                                                         std::shared_ptr<LockStageHandle> lockStage);
    ~DesktopLyricsController();
    DesktopLyricsController(const DesktopLyricsController&) = delete;
    DesktopLyricsController& operator=(const DesktopLyricsController&) = delete;

    // Observes, reads the cover and decides once. Call once.
    void start();

    // What tests and diagnostics read.
    const std::shared_ptr<LyricsScene>& scene() const { return scene_; }
    // Display ids of the open windows in target order; the first hosts the main scene.
    const std::vector<std::string>& order() const { return order_; }
    std::shared_ptr<platform::Window> window(const std::string& id) const;
    std::shared_ptr<SceneHostView> host(const std::string& id) const;
    const std::shared_ptr<ScreenKeeper>& keeper() const { return keeper_; }
    bool hasGraceCheck() const { return graceCheck_ && !graceCheck_.isFinished() && !graceCheck_.isCancelled(); }
    std::optional<platform::Date> pausedSince() const { return pausedSince_; }

private:
    struct Stage {
        std::shared_ptr<platform::Window> window;
        std::shared_ptr<SceneHostView> host;
        std::shared_ptr<LyricsScene> scene;
        platform::Rect frame;
    };

    DesktopLyricsController(std::shared_ptr<LyricsService> service, std::shared_ptr<FeatureRegistry> features,
                            std::shared_ptr<LockStageHandle> lockStage, Environment environment);

    DesktopLyricsPolicy::Inputs inputs();
    void evaluate();
    void syncDisplays(bool force);
    void open(const std::string& id, const platform::Screen& screen, std::size_t index);
    void close(const std::string& id);
    void closeAll();
    void updateArt();
    void pokeAll();
    void observe();
    void scheduleGraceCheck(const DesktopLyricsPolicy::Inputs& inputs);
    bool compositorAllowsWindows();
    Stage* lead();
    std::shared_ptr<LyricsScene> makeScene() const;

    std::shared_ptr<LyricsScene> scene_;
    std::shared_ptr<LyricsService> service_;
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<LockStageHandle> lockStage_;
    Environment env_;
    LyricsPlacement* placement_;
    std::shared_ptr<ScreenKeeper> keeper_;
    std::shared_ptr<CoverPresenter> cover_;
    std::shared_ptr<LyricsTranslator> translator_;  // the scenes' (null: the shared one)
    std::map<std::string, Stage> stages_;
    std::vector<std::string> order_;
    std::optional<platform::Date> pausedSince_;
    bool wasPlaying_ = false;
    platform::TaskHandle graceCheck_;
    std::vector<platform::ObserverToken> observers_;
    platform::ObservationHandle observation_;
    bool evaluating_ = false;
    bool syncing_ = false;
    bool saidNoCompositor_ = false;
    bool started_ = false;
};

}  // namespace tolvin
