#pragma once
// The wallpaper engine's service: every change of desktop pictures goes through it. An explicit
// choice (`apply`), the one-level `undo`, the cover following the song and the pictures put back or
// painted again after a change of displays all run as requests of one ranked work slot (apply
// above follow above refresh, one request waiting). It keeps the status the settings show, stores
// the undo history and the follow state in the defaults, owns the folder of rendered pictures
// ($XDG_DATA_HOME/Vantor/Wallpapers, 0700) and deletes the pictures nothing shows any more.
//
//   auto wallpapers = WallpaperController::make(features, nowPlaying, UserPhotoStore::make());
//   wallpapers->start();                                             // at launch
//   wallpapers->apply(WallpaperChoice::cover(CoverWallpaperKind::gradient), std::nullopt);
//   wallpapers->message.get();                                       // "Set on 2 screens"
//
// The whole service is gated by the feature "wallpapers": while it is off, start, apply and undo
// do nothing and queued work does nothing when its turn comes.
//
// The cover follows the song on the continuous clock: a cover is stamped when first seen and
// found due 2.5 s later on the clock the timer sleeps on, so setting the wall clock meanwhile
// changes nothing.
//
// Animated changes are reached through `Environment::prepareTransition` and `beginTransition`;
// without them every screen is set at once. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Wallpaper/SystemWallpaperSetter.h"
#include "app/Wallpaper/UserPhotoStore.h"
#include "app/Wallpaper/WallpaperRenderer.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lock/PaletteColor.h"
#include "core/Media/PlaybackModel.h"
#include "core/Wallpaper/CoverWallpaperFollow.h"
#include "core/Wallpaper/WallpaperCatalogue.h"
#include "core/Wallpaper/WallpaperChoice.h"
#include "core/Wallpaper/WallpaperFiles.h"
#include "core/Wallpaper/WallpaperHistory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

class NowPlayingService;
class WallpaperGalleryWindowController;

class WallpaperController : public std::enable_shared_from_this<WallpaperController> {
public:
    static constexpr const char* folderDefaultName = "Wallpapers";
    static constexpr double refreshDelay = 0.6;
    static constexpr const char* stoppedReason = "wallpaper work stopped";
    // The workspace's notification when the desktop shown on the screens changes.
    static constexpr const char* activeSpaceDidChangeNotification = platform::Workspace::activeSpaceDidChangeNotification;

    // The cover of the playing song as the wallpapers use it.
    struct CoverSource {
        std::string key;  // the track's id, title and artist joined with "|"
        std::vector<PaletteColor> colours;
        platform::ImageRef image;
    };

    // What the now-playing service says of the song; each read is observed.
    struct CoverReading {
        std::optional<Track> track;
        std::optional<std::string> artworkTrack;
        platform::ImageRef artwork;
    };

    // One screen whose picture changes: what it shows now, when that is one of ours, and the new one.
    struct TransitionChange {
        std::string screen;
        std::optional<platform::URL> from;
        platform::URL to;
        bool operator==(const TransitionChange&) const = default;
    };

    // Paints jobs: the product's is the GPU renderer. Both run off the main thread and resume on it.
    class Renderer {
    public:
        virtual ~Renderer() = default;
        virtual platform::Task<std::filesystem::path> renderFile(WallpaperJob job, int width, int height,
                                                                 std::filesystem::path url) = 0;
        virtual platform::Task<platform::ImageRef> render(WallpaperJob job, int width, int height) = 0;
    };
    // The GPU renderer behind that seam.
    static std::shared_ptr<Renderer> renderer(std::shared_ptr<WallpaperRenderer> gpu);

    // Where the controller meets the system; every empty member means the system's.
    struct Environment {
        std::shared_ptr<WallpaperSetting> setter;                      // a SystemWallpaperSetter
        std::function<std::vector<WallpaperScreen>()> screens;        // the window server's, in order
        std::function<CoverReading()> cover;                          // the now-playing service's
        std::shared_ptr<platform::UserDefaults> defaults;             // the standard ones
        std::optional<std::filesystem::path> support;                 // $XDG_DATA_HOME
        std::function<std::shared_ptr<Renderer>()> makeRenderer;      // the GPU's; null: no device
        // The pictures the desktop itself still names (another reading of the screens, its own
        // settings); none when they cannot be read.
        std::function<std::optional<std::set<platform::URL>>()> desktopReferences;
        std::function<std::string()> token;                          // 8 random hex digits
        platform::NotificationCenter* workspaceCentre = nullptr;      // the shared workspace's
        platform::NotificationCenter* defaultCentre = nullptr;        // the process's
        // The transitions: prepare covers the changing screens with their old pictures (the
        // cover kind when a cover changes); begin animates to the new ones on the screens set;
        // finishAll ends whatever runs. Empty: no animation.
        std::function<platform::Task<void>(std::vector<TransitionChange>, std::optional<CoverWallpaperKind>)>
            prepareTransition;
        std::function<void(std::vector<std::string>)> beginTransition;
        std::function<void(std::string)> finishTransitions;
    };

    static std::shared_ptr<WallpaperController> make(std::shared_ptr<FeatureRegistry> features,
                                                     std::shared_ptr<NowPlayingService> nowPlaying,
                                                     std::shared_ptr<UserPhotoStore> photos, Environment environment);
    static std::shared_ptr<WallpaperController> make(std::shared_ptr<FeatureRegistry> features,
                                                     std::shared_ptr<NowPlayingService> nowPlaying,
                                                     std::shared_ptr<UserPhotoStore> photos);
    ~WallpaperController();

    // Observable state; the gallery also writes lastApplied.
    platform::Observable<bool> canUndo{false};
    platform::Observable<bool> isApplying{false};
    platform::Observable<std::optional<std::string>> message{std::nullopt};
    platform::Observable<std::optional<WallpaperChoice>> lastApplied{std::nullopt};

    const WallpaperCatalogue& catalogue() const { return WallpaperCatalogue::builtIn(); }
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    const std::shared_ptr<UserPhotoStore>& photos() const { return photos_; }
    const std::shared_ptr<NowPlayingService>& nowPlaying() const { return nowPlaying_; }

    std::string historyKey{WallpaperHistory::defaultsKey};
    bool persistsHistory = true;
    std::string folderName = folderDefaultName;

    void start();
    void stop();
    void apply(const WallpaperChoice& choice, const std::optional<std::set<std::string>>& screens);
    void undo();

    // The "Scenes" window, made on first use with a model of its own; with `addingPhoto` the
    // photo chooser opens over it. stop() closes and drops it.
    void openGallery(bool addingPhoto);
    const std::shared_ptr<WallpaperGalleryWindowController>& gallery() const { return gallery_; }
    // How a gallery is made; the product's window when empty.
    std::function<std::shared_ptr<WallpaperGalleryWindowController>(std::shared_ptr<WallpaperController>)> makeGallery;

    std::optional<CoverSource> coverSource();
    // "Title · Artist", or the title alone; none without a playing cover.
    std::optional<std::string> coverTitle();
    // A preview at a pixel size; throws the job's or the renderer's error.
    platform::Task<platform::ImageRef> image(WallpaperChoice choice, int width, int height);

    WallpaperJob job(const WallpaperChoice& choice);
    // FNV-1a of the UTF-8 bytes, then into 1...997.
    static std::uint32_t seed(std::string_view key);
    std::vector<TransitionChange> transitionChanges(const std::map<std::string, platform::URL>& files);

    // Made (0700) when missing. Throws the file system's error.
    std::filesystem::path folderURL() const;
    WallpaperOwnership ownership() const;
    // Deletes the rendered pictures (and the kept earlier pictures in "Previous/") that nothing
    // shows or may show again; nothing while the desktop's references cannot be read.
    void prune();

    // For the settings and tests.
    bool isStarted() const { return started_; }
    std::vector<WallpaperScreen> attachedScreens() const { return screens(); }
    const WallpaperHistory& history() const { return history_; }
    const CoverWallpaperFollow& follow() const { return follow_; }
    std::size_t displayObserverCount() const { return displayObservers_.size(); }
    bool hasFollowCheck() const { return static_cast<bool>(followCheck_) && !followCheck_.isFinished(); }

    struct Private {};
    WallpaperController(Private, std::shared_ptr<FeatureRegistry> features, std::shared_ptr<NowPlayingService> nowPlaying,
                        std::shared_ptr<UserPhotoStore> photos, Environment environment);

private:
    struct Request {
        enum class Kind { apply, follow, refresh };
        Kind kind = Kind::refresh;
        WallpaperChoice choice;
        std::optional<std::set<std::string>> screens;
    };

    bool isActive() const;
    double clockSeconds() const;
    std::vector<WallpaperScreen> screens() const;
    std::optional<std::string> currentCoverKey();

    void submit(Request request);
    platform::Task<void> perform(Request request);
    platform::Task<void> applyNow(WallpaperChoice choice, std::optional<std::set<std::string>> screens, bool following);
    platform::Task<void> followStep();
    platform::Task<void> refreshNow();
    void saveHistory();
    void saveFollow();

    // Arms the observation of the playing cover and returns the key it read.
    std::optional<std::string> observeCover();
    void coverChanged(const std::optional<std::string>& key);
    void followDue();
    void observeDisplays();
    void displaysChanged();

    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<NowPlayingService> nowPlaying_;
    std::shared_ptr<UserPhotoStore> photos_;
    Environment env_;
    std::shared_ptr<platform::Clock> clock_;

    WallpaperHistory history_;
    CoverWallpaperFollow follow_;
    bool started_ = false;
    std::shared_ptr<Renderer> renderer_;
    std::optional<CoverSource> coverCache_;
    platform::TaskHandle followCheck_;
    std::uint64_t followGeneration_ = 0;
    WallpaperWork<Request> work_;
    std::vector<platform::ObserverToken> displayObservers_;
    platform::TaskHandle refreshCheck_;
    platform::ObservationHandle coverObservation_;
    std::shared_ptr<WallpaperGalleryWindowController> gallery_;
};

}  // namespace tolvin
