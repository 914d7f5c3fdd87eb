#pragma once
// The lock stage's controller. While the session is locked and a song plays (or played until
// shortly before), it would keep a stage on every screen above the locker; it decides when a
// stage is presented, kept and taken down, builds the stage's model and windows, reveals new
// windows once the cover is ready, drives their motion from the frame clock, keeps the display
// awake, asks the now-playing service to poll fast while a stage is up, plays the lock and unlock
// sounds and posts the two notifications below. It also shows the stage over the desktop for a
// few seconds as a preview (the settings window's preview button).
//
//   auto lock = LockWindowController::make(features, nowPlaying);
//   lock->setLyricsScene(scene);        // before start
//   lock->start();                      // lock changes now post lockStateDidChange
//   lock->preview(10);                  // the settings preview
//   lock->stop();                       // at termination: the stage goes without a sound
//
// Linux: no window-server space stands above a screen locker (`space().api()` is absent), so a
// real lock presents nothing; we never raise windows over a locker, which grabs the keyboard and
// pointer and keeps itself on top. The monitor still runs and the notifications are posted; the
// preview works over the desktop.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lock/LockMonitor.h"
#include "app/Lock/LockSounds.h"
#include "app/Lock/LockSpace.h"
#include "app/Lock/LockStageHandle.h"
#include "app/Lock/ScreenKeeper.h"
#include "app/Lock/StageWallpaper.h"
#include "app/Rendering/FrameScheduler.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lock/LockLayout.h"
#include "core/Lock/LockStageMode.h"
#include "core/Lyrics/SceneRecords.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class LockSettings;
class LockStageModel;
class LockStageWindow;
class LyricsScene;
class NowPlayingService;

class LockWindowController : public std::enable_shared_from_this<LockWindowController>, public LockStageHandle {
public:
    using Mode = LockStageMode;

    // lockStateDidChange comes with the handle (app/Lock/LockStageHandle.h).
    // Posted after a stage in lock mode has been presented.
    static constexpr const char* stageDidPresent = "dev.tolvin.lockStageDidPresent";

    static constexpr double minimumPreview = 1;   // seconds a preview lasts at least
    static constexpr int stageFPS = 60;
    static constexpr double revealWait = 0.25;    // for the cover, and again for the wallpaper
    static constexpr double fadeInDuration = 0.12;  // revealed windows
    static constexpr double spinSpeed = 200;      // degrees per second of the record
    static constexpr double maximumStep = 0.1;    // a frame's dt is clamped to this

    // The current cover as the now-playing service holds it, read together.
    struct ArtworkInput {
        platform::ImageRef image;
        std::optional<std::string> track;
        bool pending = false;
    };

    // What the controller uses of the now-playing service. Reads register with observation.
    class NowPlaying {
    public:
        virtual ~NowPlaying() = default;
        virtual std::optional<PlaybackSnapshot> current() const = 0;
        virtual ArtworkInput artwork() const = 0;
        virtual bool isFollowedOnLock() const = 0;
        // Sets the flag and re-arms the service's polling when it changed.
        virtual void setFollowedOnLock(bool followed) = 0;
        virtual void send(const PlayerCommand& command) = 0;
    };
    static std::shared_ptr<NowPlaying> adapt(std::shared_ptr<NowPlayingService> service);

    // One screen's window of a presentation, as the stage builder is asked for it.
    struct WindowRequest {
        platform::Screen screen;
        LockLayout::Role role = LockLayout::Role::primary;
        LockCardStyle style = LockCardStyle::card;
        Mode mode = Mode::lock;
    };
    using WindowMaker = std::function<std::shared_ptr<LockStageWindow>(const std::shared_ptr<LockStageModel>& model,
                                                                       const WindowRequest& request)>;

    // Where the controller meets the system; every empty member means the system's.
    struct Environment {
        std::shared_ptr<platform::WindowServer> server;       // the shared one
        std::shared_ptr<FrameScheduler> scheduler;            // the shared one
        std::shared_ptr<platform::Clock> clock;               // the current clock
        LockSettings* settings = nullptr;                     // LockSettings::shared()
        std::shared_ptr<LockMonitor> monitor;                 // one on our login session
        std::shared_ptr<LockSpace> space;                     // one on the standard defaults
        std::shared_ptr<ScreenKeeper> keeper;                 // the lock screen's reason
        std::shared_ptr<LockSounds> sounds;                   // the bundle's sounds
        WindowMaker makeWindow;                               // the stage builder's, on `server`
        std::function<bool()> reduceMotion;                   // the desktop's setting
        std::function<bool()> keepScreenOn;                   // the lyrics placement's
        // The screen's prepared desktop picture, cached / loaded (StageWallpaper's).
        std::function<std::optional<StageWallpaper::Loaded>(const platform::Screen&)> cachedWallpaper;
        std::function<void(const platform::Screen&, std::function<void(const std::optional<StageWallpaper::Loaded>&)>)>
            loadWallpaper;
        // Handed to each stage model (tests fix its media time and reduce motion).
        std::function<double()> modelMediaTime;
        std::function<void()> prewarmRenderer;                // LyricsRenderer::prewarm
    };

    static std::shared_ptr<LockWindowController> make(std::shared_ptr<FeatureRegistry> features,
                                                      std::shared_ptr<NowPlaying> nowPlaying,
                                                      Environment environment);
    static std::shared_ptr<LockWindowController> make(std::shared_ptr<FeatureRegistry> features,
                                                      std::shared_ptr<NowPlayingService> nowPlaying,
                                                      Environment environment);
    static std::shared_ptr<LockWindowController> make(std::shared_ptr<FeatureRegistry> features,
                                                      std::shared_ptr<NowPlayingService> nowPlaying);
    // A controller that only follows the lock (no features, no player): the glow's tests.
    static std::shared_ptr<LockWindowController> make(std::shared_ptr<LockMonitor> monitor = nullptr,
                                                      std::shared_ptr<LockSpace> space = nullptr);
    ~LockWindowController();
    LockWindowController(const LockWindowController&) = delete;
    LockWindowController& operator=(const LockWindowController&) = delete;

    const std::shared_ptr<LockMonitor>& monitor() const override { return monitor_; }
    LockSpace& space() const { return *space_; }
    // Whether the space's window-server functions were found (never on Linux).
    bool spaceIsAvailable() const { return space_->api().has_value(); }
    LockSounds& sounds() const { return *sounds_; }
    const std::shared_ptr<ScreenKeeper>& keeper() const { return keeper_; }

    // Set by the owner before start().
    void setLyricsScene(std::shared_ptr<LyricsScene> scene) { lyricsScene_ = std::move(scene); }
    const std::shared_ptr<LyricsScene>& lyricsScene() const { return lyricsScene_; }

    // Wires the monitor, the scene and observation, then evaluates. Once.
    void start();
    // The monitor stops; any stage goes without a sound.
    void stop();
    // Shows a preview stage for max(seconds, 1) s over the desktop; nothing while a lock stage is
    // up. A new preview replaces the old one.
    void preview(double seconds);

    // The stage on screen (tests, diagnostics).
    std::optional<Mode> stageMode() const;
    std::shared_ptr<LockStageModel> stageModel() const;
    std::vector<std::shared_ptr<platform::Window>> stageWindows() const;
    std::shared_ptr<FrameScheduler::Subscription> stageSubscription() const;
    std::optional<platform::Date> pausedSince() const { return pausedSince_; }
    bool shownThisLock() const { return shownThisLock_; }
    bool hasGraceCheck() const;
    bool hasPreviewEnd() const;
    // When the pending preview end runs, on the controller's clock's uptime.
    std::optional<double> previewEndsAt() const { return hasPreviewEnd() ? previewEndsAt_ : std::nullopt; }
    bool wantsMotion() const;
    // One frame tick, as the stage's subscription delivers it.
    void frame(const FrameTick& tick);

    struct Private {};
    LockWindowController(Private, std::shared_ptr<FeatureRegistry> features, std::shared_ptr<NowPlaying> nowPlaying,
                         Environment environment);

private:
    struct Stage {
        Mode mode;
        std::shared_ptr<LockStageModel> model;
        std::vector<std::shared_ptr<LockStageWindow>> windows;
        std::shared_ptr<FrameScheduler::Subscription> subscription;
    };

    bool isPlaying() const;
    LockSettings& settings() const;
    platform::WindowServer& server() const;
    FrameScheduler& scheduler() const;
    void post(const char* name);
    void evaluate();
    void playbackChanged();
    void presentStage(Mode mode, std::optional<double> endsAt = std::nullopt);
    void reveal(std::shared_ptr<LockStageModel> model, platform::ImageRef image, std::optional<platform::Screen> screen);
    void finishReveal(const std::shared_ptr<LockStageModel>& model);
    void fadeIn(const std::vector<std::shared_ptr<platform::Window>>& windows);
    void dismiss(bool playSound);
    void startMotion();
    void updateMotion();
    void updateKeeper();
    void scheduleGraceCheck();
    void schedulePreviewEnd(double endsAt);
    void observe();
    void recover();
    std::optional<FlowLook> livingLook() const;
    bool sceneCoversPrimary() const;

    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<NowPlaying> nowPlaying_;
    Environment env_;
    std::shared_ptr<LockMonitor> monitor_;
    std::shared_ptr<LockSpace> space_;
    std::shared_ptr<ScreenKeeper> keeper_;
    std::shared_ptr<LockSounds> sounds_;
    std::optional<Stage> stage_;
    std::shared_ptr<LyricsScene> lyricsScene_;
    std::optional<platform::Date> pausedSince_;
    bool shownThisLock_ = false;
    platform::TaskHandle graceCheck_;
    platform::TaskHandle previewEnd_;
    platform::TaskHandle revealTimeout_;
    std::optional<double> previewEndsAt_;
    std::optional<double> lastTick_;
    std::shared_ptr<platform::Timer> fade_;
    platform::ObservationHandle observation_;
    bool started_ = false;
    bool followsOnly_ = false;  // made without features and player: follows the lock alone
};

}  // namespace tolvin
