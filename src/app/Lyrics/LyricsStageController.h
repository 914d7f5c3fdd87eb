#pragma once
// The lyrics stage: one window that shows the playing song's lyrics picture large, full screen
// or as an ordinary window titled "Lyrics". Every entry point (the hot key, the status menu, the
// stage's own buttons and keys, the desktop scene's player) sends an action to `perform`, which
// applies the stage's reducer. While open the controller owns the window, its scene and view,
// keeps the window's level, the saved frame, the display-sleep hold, the cover and the texts
// current, and follows the window manager's full-screen transitions (a close asked for during
// one waits for its end). Every opening and closing counts a generation: callbacks of an earlier
// opening do nothing.
//
//   auto stage = LyricsStageController::make(lyrics, features, nowPlaying, lock);
//   stage->start();                                      // the hot key, once
//   stage->perform(LyricsStageAction::toggle());
//
// Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Lock/CoverPresenter.h"
#include "app/Lock/LockArt.h"
#include "app/Lock/ScreenKeeper.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsStageHotKey.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "app/Lyrics/SplitCoverPanel.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lyrics/LyricsStage.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Observable.h"
#include "platform/windows/Screen.h"

namespace platform {
class Window;
class WindowServer;
class Timer;
}  // namespace platform

namespace tolvin {

class ConstellationView;
class FeatureRegistry;
class FrameScheduler;
class LockStageHandle;
class LyricsLookStore;
class LyricsService;
class LyricsStageView;
class LyricsStageWindowDelegate;
class LyricsTranslator;
class NowPlayingService;

class LyricsStageController : public std::enable_shared_from_this<LyricsStageController> {
public:
    static constexpr const char* windowTitle = "Lyrics";

    // Where the controller meets the rest of the application; empty members take the shared ones.
    struct Environment {
        std::shared_ptr<platform::WindowServer> server;
        LyricsStageSettings* settings = nullptr;
        LyricsStageHotKey* hotKey = nullptr;
        LyricsLookStore* looks = nullptr;
        std::shared_ptr<ScreenKeeper> keeper;       // null: one with the stage's reason
        std::shared_ptr<CoverPresenter> cover;      // null: a new one
        std::shared_ptr<FrameScheduler> scheduler;  // the scene host's frames
        std::shared_ptr<LyricsTranslator> translator;
        std::shared_ptr<platform::Clock> clock;     // null: the current clock
        // The screen the stage opens on; the one the display choice picks under the pointer when
        // empty.
        std::function<std::optional<platform::Screen>()> targetScreen;
        LyricsScene::Environment scene;
        // The desktop's reduce motion when empty.
        std::function<bool()> reduceMotion;
        // Starts building what the first picture needs (device, pipelines) when a stage opens
        // without a kept picture; empty: the renderer's warm-up on a worker thread, unless
        // `scene.makeRenderer` is given.
        std::function<void()> prewarm;
        // A new picture's first frame is drawn at half scale, the next at the full one.
        bool draftsFirstFrame = true;
    };

    static std::shared_ptr<LyricsStageController> make(std::shared_ptr<LyricsService> service,
                                                       std::shared_ptr<FeatureRegistry> features,
                                                       std::shared_ptr<NowPlayingService> nowPlaying,
                                                       std::shared_ptr<LockStageHandle> lockStage,
                                                       Environment environment);
    static std::shared_ptr<LyricsStageController> make(std::shared_ptr<LyricsService> service,
                                                       std::shared_ptr<FeatureRegistry> features,
                                                       std::shared_ptr<NowPlayingService> nowPlaying,
                                                       std::shared_ptr<LockStageHandle> lockStage);
    ~LyricsStageController();
    LyricsStageController(const LyricsStageController&) = delete;
    LyricsStageController& operator=(const LyricsStageController&) = delete;

    // Registers the hot key when the stage and lyrics features are active (never later).
    void start();
    // The application quits: an open stage closes at once, its window's frame saved.
    void stop();
    // A closed stage keeps its scene (prepared words, renderer and its targets) and its picture's
    // drawables this long, so opening it again makes none of them anew.
    static constexpr double keepsPictureFor = 60;
    bool keepsPicture() const { return keptScene_ != nullptr; }
    // The hidden window kept with the picture, if any.
    const std::shared_ptr<platform::Window>& keptWindow() const { return keptWindow_; }
    const std::shared_ptr<LyricsScene>& keptScene() const { return keptScene_; }
    const std::shared_ptr<ConstellationView>& keptSurface() const { return keptSurface_; }
    // The single entry point for requests; dropped while either feature is off.
    void perform(const LyricsStageAction& action);

    LyricsStageState state() const { return state_.get(); }
    // The feature switches the stage obeys (the stage and the lyrics).
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    const platform::Observable<LyricsStageState>& stateProperty() const { return state_; }
    // Set by a caller for one `perform` to ask a window for the animated entrance.
    bool entrance = false;

    // The texts and panel a refresh hands the view.
    std::string caption() const;
    std::optional<std::string> placeholder() const;
    std::optional<SplitCoverPanel> coverPanel() const;
    CoverPalette palette() const;
    // The split panel's text colour (the lyric text colour over the cover's palette).
    static PaletteColor panelText(const LockArt* art, const LyricsLook& look);

    // How the window enters: its alpha from 0 and, with motion, its content from a 1.04 scale.
    struct Entrance {
        static constexpr double scaleFrom = 1.04;
        double duration = 0.8;
        bool scales = true;
        static Entrance of(bool reduceMotion) { return reduceMotion ? Entrance{0.25, false} : Entrance{0.8, true}; }
        // The curve's progress (cubic Bézier (0.23, 1), (0.32, 1)) at `elapsed` seconds.
        double progress(double elapsed) const;
        double alpha(double elapsed) const { return progress(elapsed); }
        double scale(double elapsed) const { return scales ? scaleFrom + (1 - scaleFrom) * progress(elapsed) : 1; }
        bool operator==(const Entrance&) const = default;
    };

    // What the window's delegate calls.
    void saveFrame();
    void fullScreenTransition(bool began);
    void visibilityChanged();
    void close(bool windowClosing);
    // The window's own close (the window manager's button): at once, also during a transition.
    void windowWillClose();
    bool transitioning = false;

    // What tests and the application read.
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::shared_ptr<LyricsStageView>& stageView() const { return stageView_; }
    const std::shared_ptr<LyricsScene>& scene() const { return scene_; }
    const std::shared_ptr<ScreenKeeper>& keeper() const { return keeper_; }
    const std::shared_ptr<CoverPresenter>& cover() const { return cover_; }
    LyricsStageHotKey& hotKey() const { return *hotKey_; }
    LyricsStageSettings& settings() const { return *settings_; }
    std::uint64_t generation() const { return generation_; }
    const std::optional<platform::Date>& pausedSince() const { return pausedSince_; }
    bool closeAfterTransition() const { return closeAfterTransition_; }
    bool isEntering() const { return entranceTimer_ != nullptr; }
    // The screen a new stage opens on, and its visible frame (1440 x 900 at the origin without one).
    std::optional<platform::Screen> targetScreen() const;
    platform::Rect preferredFrame() const;

    struct Private {};
    LyricsStageController(Private, std::shared_ptr<LyricsService> service, std::shared_ptr<FeatureRegistry> features,
                          std::shared_ptr<NowPlayingService> nowPlaying, std::shared_ptr<LockStageHandle> lockStage,
                          Environment environment);

private:
    bool featuresActive() const;
    void open(LyricsStagePresentation presentation);
    void switchTo(LyricsStagePresentation presentation);
    void applyLevel();
    void refresh();
    void observe(std::uint64_t generation);
    void enter();
    void endEntrance();
    void bringToFront();
    void showChromeForAMoment();
    void pokeFrames();
    void keepPicture();
    // The scene's last frame drew the words it would draw now (the same song and lyrics).
    static bool showsCurrentWords(const LyricsScene& scene);
    void releasePicture();
    void dropKeptWindow();
    platform::WindowServer& server() const;
    std::optional<PlaybackSnapshot> shownSnapshot() const;
    LyricsLookStore& looks() const;

    platform::Observable<LyricsStageState> state_{LyricsStageState::closed()};
    LyricsStageSettings* settings_;
    std::shared_ptr<LyricsService> service_;
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<NowPlayingService> nowPlaying_;
    std::shared_ptr<LockStageHandle> lockStage_;
    LyricsStageHotKey* hotKey_;
    std::shared_ptr<ScreenKeeper> keeper_;
    std::shared_ptr<LyricsScene> scene_;
    std::shared_ptr<LyricsScene> keptScene_;
    std::shared_ptr<ConstellationView> keptSurface_;
    // The look the kept picture was drawn in: another one on reopening hides it.
    std::optional<LyricsLook> keptLook_;
    // The closed window and its view, hidden, kept with the picture: a reopening as a window
    // shows them again instead of making a window, its backing images and its views anew.
    std::shared_ptr<platform::Window> keptWindow_;
    std::shared_ptr<LyricsStageView> keptView_;
    std::shared_ptr<platform::Timer> releaseTimer_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<LyricsStageView> stageView_;
    std::shared_ptr<LyricsStageWindowDelegate> delegate_;
    std::shared_ptr<CoverPresenter> cover_;
    std::optional<platform::ObserverToken> lockObserver_;
    std::optional<platform::Date> pausedSince_;
    bool wasPlaying_ = false;
    std::uint64_t generation_ = 0;
    bool closeAfterTransition_ = false;
    Environment environment_;
    platform::ObservationHandle observation_;
    std::shared_ptr<platform::Timer> entranceTimer_;
    double entranceStart_ = 0;
    Entrance entranceMotion_;
};

// Carries the window's notifications to the controller, held weakly.
class LyricsStageWindowDelegate {
public:
    explicit LyricsStageWindowDelegate(std::weak_ptr<LyricsStageController> controller) : controller(std::move(controller)) {}
    // Hooks the window's frame, full-screen and occlusion handlers; `detach` unhooks them.
    void attach(platform::Window& window);
    static void detach(platform::Window& window);

    void windowWillClose();
    void windowDidMove();
    void windowWillEnterFullScreen();
    void windowDidEnterFullScreen();
    void windowDidFailToEnterFullScreen();
    void windowWillExitFullScreen();
    void windowDidExitFullScreen();
    void windowDidFailToExitFullScreen();
    void windowDidChangeOcclusionState();

    const std::weak_ptr<LyricsStageController> controller;
};

}  // namespace tolvin
