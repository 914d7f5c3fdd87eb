#pragma once
// The Lock Screen page's live preview: the lock stage laid out at the size of the first screen and
// drawn scaled into a rounded card, with a line under it. It shows the playing song, or a sample
// song when nothing plays, and follows every lock-screen setting. The stage is built once the page
// first shows in a visible window and kept; frames (at most 30 a second) and the watch on the song
// and the settings run only while the page shows, and showing it again only feeds the kept stage.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lock/StageWallpaper.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/Settings/SettingsPagesArea.h"
#include "core/Lock/LockPreview.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LockSettings;
class LockStageModel;
class LyricsScene;
class NowPlayingService;
class SettingsNavigator;

// The screen size and top inset the stage is laid out for.
struct LockPreviewDisplay {
    platform::Size size{LockPreview::fallbackScreen};
    double topInset = LockPreview::minimumTopInset;

    // The first screen of the window server; the fallback screen without one.
    static LockPreviewDisplay main();
    friend bool operator==(const LockPreviewDisplay&, const LockPreviewDisplay&) = default;
};

using LockSceneFactory = std::function<std::shared_ptr<LyricsScene>(bool sample)>;

// The stage the card shows: one model per song source, one lyrics scene per source kept across
// rebuilds. Main thread.
class LockPreviewStage {
public:
    LockPreviewStage(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory, LockSettings& settings);

    // Brings the stage up to the song and the settings; builds it (again) when the source changes.
    // A new flow start moves the stage there, animated or not.
    void update(bool animated = true);
    // Lets the stage go; scenes stay cached.
    void release();
    // The source the playing song calls for.
    LockPreview::Source wantedSource() const;
    // Drops the cached scenes too (their callbacks, flow and background cleared).
    void forgetScenes();

    const std::shared_ptr<LockStageModel>& model() const { return model_; }
    std::optional<LockPreview::Source> source() const { return source_; }
    int builds() const { return builds_; }

    // 512 × 512, the sample colours from the top left to the bottom right with a soft highlight.
    static platform::ImageRef sampleCover();

private:
    std::shared_ptr<LyricsScene> scene(LockPreview::Source source);
    void build(LockPreview::Source source);
    void feed();

    std::shared_ptr<NowPlayingService> nowPlaying_;
    LockSceneFactory sceneFactory_;
    LockSettings& settings_;
    std::shared_ptr<LockStageModel> model_;
    std::optional<LockPreview::Source> source_;
    std::optional<LockFlowStep> shownStart_;
    std::map<LockPreview::Source, std::shared_ptr<LyricsScene>> scenes_;
    int builds_ = 0;
};

// The engine behind the card: builds the stage after the commit in which the page first shows,
// watches the song and the settings and runs frames while the page shows in a visible, unoccluded
// window, and pauses (no frames, no watch) otherwise. Each watch is tagged with a generation that
// a pause retires, so a late change of an old watch does nothing. Main thread.
class LockPreviewView : public SettingsPageVisibilityAware, public std::enable_shared_from_this<LockPreviewView> {
public:
    using WallpaperLoad = std::function<void(const StageWallpaper::Screen&,
                                             std::function<void(const std::optional<StageWallpaper::Loaded>&)>)>;
    struct Environment {
        std::shared_ptr<FrameScheduler> scheduler;     // null: the shared one
        std::shared_ptr<SettingsNavigator> navigator;  // null: the page counts as shown
        std::function<bool()> reduceMotion;            // null: the system's
        WallpaperLoad loadWallpaper;                   // null: StageWallpaper::load
    };

    static std::shared_ptr<LockPreviewView> make(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory,
                                                 LockPreviewDisplay display, LockSettings& settings, Environment environment);
    ~LockPreviewView() override;

    // Joins a window (null: leaves it and lets everything go).
    void moveToWindow(std::shared_ptr<platform::Window> window);
    // A new screen size or top inset: the stage is recreated in place.
    void setDisplay(const LockPreviewDisplay& display);
    // Ends the window watch and everything the view holds.
    void stop();

    SettingsPage settingsPage() const override { return SettingsPage::lockScreen; }
    void settingsPageVisibilityChanged() override { update(); }

    bool isShowing() const;
    // The stage at screen size for the card to scale; recreated with each revision.
    View stageView() const;

    // What the card and tests read.
    const LockPreviewStage& stage() const { return stage_; }
    const LockPreviewDisplay& display() const { return display_; }
    // The display, read so that a new one draws the card again.
    LockPreviewDisplay shownDisplay() const;
    const std::shared_ptr<FrameScheduler::Subscription>& subscription() const { return subscription_; }
    int watch() const { return watch_; }
    bool watching() const { return watching_; }
    int revision() const { return revision_; }
    int handled() const { return handled_; }
    std::uint64_t frames() const { return frames_; }
    bool flows() const;
    bool wantsFrames() const;
    void frameStep(const FrameTick& tick);

    struct Private {};
    LockPreviewView(Private, std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory, LockPreviewDisplay display,
                    LockSettings& settings, Environment environment);

private:
    void update();
    void watchNavigator(int tag);
    void build();
    void sync();
    void rebuild();
    void removeStage();
    void tearDown();
    void pause();
    void endSubscription();
    void observe();
    void trackPlayback(int tag);
    void trackSettings(int tag);
    void playbackChanged();
    void settingsChanged(bool animated);
    void subscribe();
    void resubscribe();
    void reroot();
    void poke();
    void loadWallpaperIfNeeded();
    void refreshSurfaces();
    bool reduceMotion() const;
    bool lyricsCoverStage() const;
    std::optional<platform::Screen> screen() const;
    FrameScheduler& scheduler() const;

    std::shared_ptr<NowPlayingService> nowPlaying_;
    LockSettings& settings_;
    Environment env_;
    LockPreviewStage stage_;
    std::weak_ptr<platform::Window> window_;
    std::vector<platform::ObserverToken> windowObservers_;
    std::vector<platform::ObserverToken> appObservers_;
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    std::optional<std::uint32_t> subscribedDisplay_;
    std::optional<double> lastTick_;
    int watch_ = 0;
    int navigatorWatch_ = 0;
    bool watching_ = false;
    bool buildPending_ = false;
    bool inWindow_ = false;
    bool registered_ = false;
    int revision_ = 0;
    int handled_ = 0;
    std::uint64_t frames_ = 0;
    LockPreviewDisplay display_;
    // Read by the card: a build, a removal or a new revision draws the stage again.
    platform::Observable<long> hosted_{0};
};

std::string lockPreviewCaption(bool hasTrack);

// The card: the scaled stage (at most 300 points high) and the caption.
View LockScreenPreviewCard(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory);

}  // namespace tolvin
