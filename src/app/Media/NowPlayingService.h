#pragma once
// The one place that knows what the user is listening to. It reads Spotify and Music through
// their status scripts, listens to their notifications and to applications starting and
// quitting, merges in the browser source's reading, and publishes one `current` reading with
// its cover, tint and the player's extras. It also carries transport commands to the player.
//
// Main thread only; scripts run on the runner's queue. Tasks and callbacks hold the service
// weakly. After stop() nothing restarts polling: not a late notification, a command's follow-up
// read, a start confirmation nor a browser change.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App/Preferences.h"
#include "app/Media/AppleScriptRunner.h"
#include "app/Media/ArtworkLoader.h"
#include "app/Media/NowPlayingBrowserSource.h"
#include "core/Media/PlaybackModel.h"
#include "core/Media/PlayerScripts.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/scripting/DistributedNotificationCenter.h"
#include "platform/scripting/ScriptEngine.h"
#include "platform/ui/Animation.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

class NowPlayingService : public std::enable_shared_from_this<NowPlayingService> {
public:
    static constexpr const char* spotifyNotification = "com.spotify.client.PlaybackStateChanged";
    static constexpr const char* musicNotification = "com.apple.Music.playerInfo";
    static constexpr double continuationTolerance = 1.5;
    static constexpr double confirmationDelay = 0.7;
    static constexpr int maxConfirmations = 5;
    static constexpr double commandFollowUp = 0.25;
    static constexpr double tintFade = 0.6;

    // Where the service meets the system; tests hand in fakes.
    struct Environment {
        std::shared_ptr<platform::ScriptEngine> engine;                          // default engine when null
        std::shared_ptr<platform::DistributedNotificationCenter> distributed;    // default centre when null
        std::shared_ptr<platform::Workspace> workspace;                          // shared workspace when null
        std::optional<ArtworkLoader> artworkLoader;                              // the standard loader when absent
    };

    static std::shared_ptr<NowPlayingService> make(std::shared_ptr<Preferences> preferences, Environment environment = {});
    NowPlayingService(const NowPlayingService&) = delete;
    NowPlayingService& operator=(const NowPlayingService&) = delete;

    // Observable state (reads record the access for observation tracking).
    const std::optional<PlaybackSnapshot>& current() const { return current_.get(); }
    const platform::ImageRef& artwork() const { return artwork_.get(); }
    const std::optional<std::string>& artworkTrack() const { return artworkTrack_.get(); }
    bool artworkPending() const { return artworkPending_.get(); }
    platform::Color tint() const { return tint_.get(); }
    // How views should move to the latest tint: absent for at once.
    const std::optional<platform::ui::Animation>& tintAnimation() const { return tintAnimation_.get(); }
    const std::optional<PlayerApp>& deniedPlayer() const { return deniedPlayer_.get(); }
    const std::optional<PlayerExtras>& extras() const { return extras_.get(); }

    const platform::Observable<std::optional<PlaybackSnapshot>>& currentProperty() const { return current_; }
    const platform::Observable<std::optional<PlayerExtras>>& extrasProperty() const { return extras_; }

    // Hooks: one listener each, replaced by the next assignment.
    std::function<void(const std::optional<PlaybackSnapshot>&)> onReading;
    std::function<void(const PlaybackSnapshot&)> onTrackChange;
    // The same song (player and track id) read again with another title or artist: a player
    // that publishes the file name first and the tags a moment later.
    std::function<void(const PlaybackSnapshot&)> onTrackDetails;

    // The browser source is the application's; the service only refers to it.
    void setBrowser(const std::shared_ptr<NowPlayingBrowserSource>& browser) { browser_ = browser; }
    std::shared_ptr<NowPlayingBrowserSource> browser() const { return browser_.lock(); }

    void start();
    void stop();
    void refresh();
    void setInteractive(bool interactive);
    void setFollowedOnLock(bool followed);
    void browserChanged();

    // Commands and extras.
    // What `app` can be asked to do here: its own table, less what the script engine cannot carry
    // to it (the desktop's local players have no favourites).
    PlayerCapabilities capabilities(PlayerApp app) const;
    void send(PlayerCommand command);
    void refreshExtras();
    void bringPlayerToFront();
    bool isPlayerFrontmost() const;

    // Introspection for the application and its tests.
    bool isStarted() const { return started_; }
    bool isInteractive() const { return isInteractive_; }
    // The poll interval in force, absent while no poll timer runs.
    std::optional<double> pollInterval() const;
    // The interval the schedule asks for now.
    double wantedPollInterval() const;
    int startConfirmations() const { return startConfirmations_; }
    const std::optional<PlaybackSnapshot>& appReading() const { return appReading_; }
    const std::shared_ptr<AppleScriptRunner>& runner() const { return runner_; }
    // Scripts, fetches and decodes this service is waiting for on other threads right now.
    int pendingWork() const { return *pending_; }

    // The request key of a reading's cover: bundle id | track id | artwork address.
    static std::string artworkKey(const PlaybackSnapshot& reading);

    struct Private {};
    NowPlayingService(Private, std::shared_ptr<Preferences> preferences, Environment environment);

private:
    std::optional<PlayerApp> preferredPlayer() const;
    std::vector<PlayerApp> runningPlayers() const;
    void handlePlayerNotification(PlayerApp player, const platform::Notification& note);
    void handleWorkspaceNotification(const platform::Notification& note);
    void applyNotified(PlaybackSnapshot reading);
    void reschedulePolling();
    static platform::Task<> performRefresh(std::weak_ptr<NowPlayingService> weak);
    void finishRefresh(const std::vector<PlaybackSnapshot>& readings, std::optional<PlayerApp> denied);
    void confirmStart();
    void apply(std::optional<PlaybackSnapshot> reading);
    void loadArtworkIfNeeded(const std::optional<PlaybackSnapshot>& reading);
    void clearArtwork(std::optional<platform::ui::Animation> animation);

    // Counts a wait on another thread for as long as it lives.
    struct PendingScope {
        std::shared_ptr<int> counter;
        explicit PendingScope(std::shared_ptr<int> c) : counter(std::move(c)) { ++*counter; }
        ~PendingScope() { --*counter; }
        PendingScope(const PendingScope&) = delete;
        PendingScope& operator=(const PendingScope&) = delete;
    };

    platform::Observable<std::optional<PlaybackSnapshot>> current_;
    platform::Observable<platform::ImageRef> artwork_;
    platform::Observable<std::optional<std::string>> artworkTrack_;
    platform::Observable<bool> artworkPending_{false};
    platform::Observable<platform::Color> tint_{platform::Color::white()};
    platform::Observable<std::optional<platform::ui::Animation>> tintAnimation_;
    platform::Observable<std::optional<PlayerApp>> deniedPlayer_;
    platform::Observable<std::optional<PlayerExtras>> extras_;

    std::shared_ptr<Preferences> preferences_;
    std::shared_ptr<AppleScriptRunner> runner_;
    ArtworkLoader artworkLoader_;
    std::shared_ptr<platform::DistributedNotificationCenter> distributed_;
    std::shared_ptr<platform::Workspace> workspace_;

    std::optional<PlayerApp> lastActive_;
    platform::TaskHandle refreshTask_;
    bool refreshQueued_ = false;
    std::shared_ptr<platform::Timer> pollTimer_;
    bool isInteractive_ = false;
    bool isFollowedOnLock_ = false;
    int startConfirmations_ = 0;
    platform::TaskHandle confirmTask_;
    std::optional<std::string> artworkTrackID_;
    std::vector<platform::ObserverToken> observers_;
    std::weak_ptr<NowPlayingBrowserSource> browser_;
    std::optional<PlaybackSnapshot> appReading_;
    bool started_ = false;
    bool stopped_ = false;
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
};

}  // namespace tolvin
