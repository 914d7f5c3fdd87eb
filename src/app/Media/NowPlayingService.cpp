/*
 * Maintains the single reading on show, together with its cover, tint and extras. Player
 * notifications, application launches and exits, and a poll timer lead to refresh(), which lets
 * one pass run at a time: performRefresh() asks the running players by script, finishRefresh()
 * chooses among the answers, and apply() merges the choice with the browser's reading and
 * publishes it. apply() also starts cover loads and adjusts the timer, whose interval depends on
 * the reading. Tasks hold the service weakly and lock it again after each wait. Polling needs
 * start(), and stop() halts refreshing until the next start().
 */
#include "app/Media/NowPlayingService.h"

#include <cmath>

#include "core/App/ProductIdentity.h"
#include "core/Media/BrowserMerge.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace {
const platform::Logger& log() {
    static const platform::Logger logger(ProductInfo::bundleID, "now-playing");
    return logger;
}
}  // namespace

// The service hands out weak_from_this() to its observers, timer and tasks, which works only when
// a shared_ptr owns it. The Private tag steers construction through here.
std::shared_ptr<NowPlayingService> NowPlayingService::make(std::shared_ptr<Preferences> preferences,
                                                           Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::make_shared<NowPlayingService>(Private{}, std::move(preferences), std::move(environment));
}

NowPlayingService::NowPlayingService(Private, std::shared_ptr<Preferences> preferences, Environment environment)
    : preferences_(std::move(preferences)),
      runner_(std::make_shared<AppleScriptRunner>(environment.engine ? environment.engine
                                                                     : platform::defaultScriptEngine())),
      artworkLoader_(environment.artworkLoader ? std::move(*environment.artworkLoader) : ArtworkLoader()),
      distributed_(environment.distributed ? environment.distributed
                                           : platform::DistributedNotificationCenter::defaultCenter()),
      workspace_(environment.workspace ? environment.workspace : platform::Workspace::shared()) {
    // Cover loads raise the same counter as refreshes and commands. Each task works on a copy of
    // the loader, and the copies share this counter.
    artworkLoader_.setPendingCounter(pending_);
}

// Joins player, track id and cover address with bars. A track without an address gives
// "player|id|", and no track gives "player||". An address that arrives later therefore changes the
// key and makes loadArtworkIfNeeded() try again.
std::string NowPlayingService::artworkKey(const PlaybackSnapshot& reading) {
    std::string key(bundleIdentifier(reading.app));
    key += "|";
    if (reading.track) {
        key += reading.track->id;
        key += "|";
        if (reading.track->artworkURL) key += reading.track->artworkURL->absoluteString();
    } else {
        key += "|";
    }
    return key;
}

std::optional<PlayerApp> NowPlayingService::preferredPlayer() const {
    if (!preferences_) return std::nullopt;
    switch (preferences_->playerPreference()) {
        case PlayerPreference::automatic: return std::nullopt;
        case PlayerPreference::spotify: return PlayerApp::spotify;
        case PlayerPreference::music: return PlayerApp::music;
    }
    return std::nullopt;
}

// The result keeps the order of allCases(), which is also the order in which performRefresh()
// queries the players.
std::vector<PlayerApp> NowPlayingService::runningPlayers() const {
    std::vector<PlayerApp> players;
    for (PlayerApp app : PlayerApps::allCases()) {
        auto running = workspace_->runningApplications(std::string(bundleIdentifier(app)));
        // When the system cannot tell, the player's own status script answers "not running".
        if (!running || !running->empty()) players.push_back(app);
    }
    return players;
}

// MARK: start and stop

void NowPlayingService::start() {
    VANTOR_CHECK_MAIN_THREAD();
    // Both flags must be set before the calls at the end: reschedulePolling() returns early unless
    // started and not stopped, and refresh() returns early while stopped.
    started_ = true;
    stopped_ = false;
    std::weak_ptr<NowPlayingService> weak = weak_from_this();
    // Builds one observer per player, so the handler knows the sender from the capture and need
    // not work it out from the notification.
    auto playerObserver = [weak](PlayerApp player) {
        return platform::weakAction(weak, [player](NowPlayingService& self, const platform::Notification& note) {
            self.handlePlayerNotification(player, note);
        });
    };
    observers_.push_back(
        distributed_->addObserver(spotifyNotification, platform::mainExecutor(), playerObserver(PlayerApp::spotify)));
    observers_.push_back(
        distributed_->addObserver(musicNotification, platform::mainExecutor(), playerObserver(PlayerApp::music)));
    auto workspaceObserver = platform::weakAction(weak, &NowPlayingService::handleWorkspaceNotification);
    auto& centre = workspace_->notificationCenter();
    observers_.push_back(centre.addObserver(platform::Workspace::didLaunchApplicationNotification,
                                            platform::mainExecutor(), workspaceObserver));
    observers_.push_back(centre.addObserver(platform::Workspace::didTerminateApplicationNotification,
                                            platform::mainExecutor(), workspaceObserver));
    reschedulePolling();
    // The first read comes after subscribing, so a change reported while it runs queues another
    // refresh instead of being missed.
    refresh();
}

void NowPlayingService::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    // Set before anything is cancelled: refresh(), confirmStart() and reschedulePolling() all
    // check it, so a task still finishing cannot bring the polling back.
    stopped_ = true;
    for (auto& token : observers_) token.cancel();
    observers_.clear();
    if (pollTimer_) pollTimer_->invalidate();
    pollTimer_.reset();
    refreshTask_.cancel();
    confirmTask_.cancel();
}

// MARK: notifications

void NowPlayingService::handlePlayerNotification(PlayerApp player, const platform::Notification& note) {
    std::optional<PlaybackSnapshot> reading;
    // Only Spotify's payload is read as a snapshot here; a notification from Music just prompts
    // the refresh below.
    if (player == PlayerApp::spotify) reading = PlayerNotification::snapshot(note.userInfo, platform::currentClock()->now());
    // Must precede applyNotified(), which passes lastActive_ to the selection.
    lastActive_ = player;
    if (reading) applyNotified(std::move(*reading));
    refresh();
}

void NowPlayingService::handleWorkspaceNotification(const platform::Notification& note) {
    auto it = note.userInfo.find(platform::Workspace::applicationKey);
    if (it == note.userInfo.end()) return;
    auto bundleID = it->second.asString();
    if (!bundleID) return;
    if (*bundleID == bundleIdentifier(PlayerApp::spotify) || *bundleID == bundleIdentifier(PlayerApp::music) ||
        *bundleID == bundleIdentifier(PlayerApp::browser))
        refresh();
}

void NowPlayingService::applyNotified(PlaybackSnapshot reading) {
    // For the same track the known cover address is carried over, so the artwork key stays the
    // same and the cover is not loaded a second time.
    if (appReading_ && appReading_->track && reading.track && reading.track->id == appReading_->track->id)
        reading.track->artworkURL = appReading_->track->artworkURL;
    std::vector<PlaybackSnapshot> candidates{reading};
    // Only the other player's reading competes. An older one from the same player is superseded by
    // the notification and would be a stale rival.
    if (appReading_ && appReading_->app != reading.app) candidates.push_back(*appReading_);
    auto chosen = PlayerSelection::choose(candidates, preferredPlayer(), lastActive_);
    const bool stopped = reading.state == PlaybackState::stopped;
    if (chosen && chosen->app == reading.app) {
        // A stopped player is published as no reading at all, so a stopped snapshot is not shown.
        if (stopped) apply(std::nullopt);
        else apply(std::move(reading));
    } else if (stopped && appReading_ && appReading_->app == reading.app) {
        // Reached when the selection picked nothing and the remembered reading came from the
        // player that has just stopped. In the remaining cases the notification changes nothing by
        // itself, and the refresh that follows decides.
        apply(std::nullopt);
    }
}

// MARK: polling

double NowPlayingService::wantedPollInterval() const {
    VANTOR_CHECK_MAIN_THREAD();
    // Looks at the scripted player alone, since the browser source reports its own changes. A
    // playing track gives 10 seconds, or 2 when followed on the lock screen; a paused one gives 30
    // even when followed, unless the service is interactive.
    const bool playing = appReading_ && appReading_->isPlaying();
    if (isInteractive_) return 2;
    if (isFollowedOnLock_ && playing) return 2;
    if (playing) return 10;
    return 30;
}

std::optional<double> NowPlayingService::pollInterval() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (!pollTimer_ || !pollTimer_->isValid()) return std::nullopt;
    return pollTimer_->interval();
}

void NowPlayingService::reschedulePolling() {
    if (!started_ || stopped_) return;
    const double interval = wantedPollInterval();
    // apply() calls this for each newly published reading. Restarting an unchanged timer would
    // push its next tick back every time, so frequent changes could keep it from firing.
    if (pollTimer_ && pollTimer_->isValid() && std::abs(pollTimer_->interval() - interval) < 1e-6) return;
    if (pollTimer_) pollTimer_->invalidate();
    std::weak_ptr<NowPlayingService> weak = weak_from_this();
    platform::TimerOptions options;
    // A fifth of the interval, for instance 2 seconds on a 10 second timer, leaves the system room
    // to group wake-ups.
    options.tolerance = interval * 0.2;
    options.mode = platform::RunLoopMode::common;
    pollTimer_ = platform::RunLoop::main().addTimer(interval, true, platform::weakAction(weak, &NowPlayingService::refresh), options);
}

void NowPlayingService::setInteractive(bool interactive) {
    VANTOR_CHECK_MAIN_THREAD();
    if (isInteractive_ == interactive) return;
    isInteractive_ = interactive;
    reschedulePolling();
    // The reading may be as old as the slower interval that has just ended, so it is read at once
    // instead of at the next tick. The extras are read too, because apply() skips them while not
    // interactive.
    if (interactive) {
        refresh();
        refreshExtras();
    }
}

void NowPlayingService::setFollowedOnLock(bool followed) {
    VANTOR_CHECK_MAIN_THREAD();
    if (isFollowedOnLock_ == followed) return;
    isFollowedOnLock_ = followed;
    reschedulePolling();
}

// Passes the remembered player reading back in, so that apply() takes a new browser snapshot and
// merges again without running a script.
void NowPlayingService::browserChanged() { apply(appReading_); }

// MARK: refresh

void NowPlayingService::refresh() {
    VANTOR_CHECK_MAIN_THREAD();
    if (stopped_) return;
    // A task that ended without clearing its handle (it threw) must not block refreshing forever.
    if (refreshTask_ && !refreshTask_.isFinished()) {
        // However many calls arrive during a pass, they add up to a single further pass after it.
        refreshQueued_ = true;
        return;
    }
    std::weak_ptr<NowPlayingService> weak = weak_from_this();
    refreshTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        co_await performRefresh(weak);
        auto self = platform::lockOrEnd(weak);
        // The handle is cleared before the queued refresh starts. This task is still running at
        // that point, so refresh() would otherwise see it as busy and queue once more, with
        // nothing left to start the queued pass.
        self->refreshTask_ = {};
        if (self->refreshQueued_) {
            self->refreshQueued_ = false;
            self->refresh();
        }
    });
}

platform::Task<> NowPlayingService::performRefresh(std::weak_ptr<NowPlayingService> weak) {
    std::shared_ptr<AppleScriptRunner> runner;
    std::vector<PlayerApp> players;
    std::shared_ptr<int> pending;
    {
        // The strong reference ends with this block. Holding it across the script waits below
        // would keep the service alive for as long as a player takes to answer.
        auto self = platform::lockOrEnd(weak);
        runner = self->runner_;
        players = self->runningPlayers();
        pending = self->pending_;
    }
    std::vector<PlaybackSnapshot> readings;
    std::optional<PlayerApp> denied;
    for (PlayerApp app : players) {
        // The clock is read when the reply is parsed, not when the pass begins, so a slow player's
        // position is paired with the time of its own answer.
        auto parse = [app](const Descriptor& reply) {
            return PlayerScripts::parseStatus(reply, app, platform::currentClock()->now());
        };
        ScriptOutcome<std::optional<PlayerScripts::StatusReply>> outcome;
        {
            PendingScope scope(pending);
            auto run = runner->run(PlayerScripts::statusScript(app), true, parse);
            outcome = co_await std::move(run);
        }
        if (auto* reply = std::get_if<0>(&outcome)) {
            if (*reply && (*reply)->kind == PlayerScripts::StatusReply::Kind::snapshot && (*reply)->value)
                readings.push_back(*(*reply)->value);
        } else if (std::get<1>(outcome).kind == ScriptFailure::Kind::notAuthorized) {
            // Other failures simply yield no reading. If several players refuse, the last one
            // asked is the one kept.
            denied = app;
        }
    }
    auto self = platform::lockOrEnd(weak);
    self->finishRefresh(readings, denied);
}

void NowPlayingService::finishRefresh(const std::vector<PlaybackSnapshot>& readings, std::optional<PlayerApp> denied) {
    auto chosen = PlayerSelection::choose(readings, preferredPlayer(), lastActive_);
    // Such a reading is still published, but marked provisional and followed by another read after
    // a short delay.
    if (chosen && chosen->isAtUnsettledStart()) {
        chosen->isProvisional = true;
        confirmStart();
    } else {
        // Once a pass brings a settled reading, or none, the count starts afresh, so the next
        // unsettled start gets its full number of confirmations.
        startConfirmations_ = 0;
    }
    const bool found = chosen.has_value();
    apply(std::move(chosen));
    // A refusal is reported only when no player gave a usable reading: if Music refuses while
    // Spotify answers, there is something to show and the value is cleared.
    deniedPlayer_.set(found ? std::nullopt : denied);
}

void NowPlayingService::confirmStart() {
    if (stopped_) return;
    // Each confirmation leads to a refresh that can land here again, so the limit breaks the loop
    // for a player that stays at its start. Counts from 0 to maxConfirmations - 1 pass, which
    // allows maxConfirmations extra reads in a row.
    if (startConfirmations_ > maxConfirmations - 1) return;
    ++startConfirmations_;
    confirmTask_.cancel();
    std::weak_ptr<NowPlayingService> weak = weak_from_this();
    confirmTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        co_await platform::sleepFor(confirmationDelay);
        platform::lockOrEnd(weak)->refresh();
    });
}

// MARK: merge

void NowPlayingService::apply(std::optional<PlaybackSnapshot> reading) {
    // Remembers scripted players only. An absent reading clears the memory, while a browser
    // reading leaves it alone, as the browser's state is fetched from its source just below.
    if (!reading || reading->app != PlayerApp::browser) appReading_ = reading;
    std::optional<PlaybackSnapshot> browserReading;
    if (auto browser = browser_.lock()) browserReading = browser->snapshot();
    auto merged = BrowserMerge::choose(appReading_, browserReading);

    // Placed before the continuation check, so the hook also receives readings that change nothing
    // on show.
    if (onReading) {
        auto hook = onReading;  // the hook may replace itself
        hook(merged);
    }

    const auto& current = current_.peek();
    // A reading that merely carries on from the current one within the tolerance is not published,
    // so observers are not woken for ordinary progress.
    if (current && merged && current->isContinued(*merged, continuationTolerance)) return;

    // Copied out before set(), because current refers to the value that is about to be replaced
    // and the comparisons afterwards need the old details.
    std::optional<std::string> previousTrack;
    std::optional<PlayerApp> previousPlayer;
    std::string previousTitle, previousArtist;
    if (current) {
        previousPlayer = current->app;
        if (current->track) {
            previousTrack = current->track->id;
            previousTitle = current->track->title;
            previousArtist = current->track->artist;
        }
    }

    current_.set(merged);

    if (merged && merged->track && (previousTrack != merged->track->id || previousPlayer != merged->app)) {
        // Extras belong to a player, so a switch of player drops them at once, while a new track
        // in the same player keeps the old ones until the next read.
        if (!previousPlayer || *previousPlayer != merged->app) extras_.set(std::nullopt);
        if (isInteractive_) refreshExtras();
        // Going from nothing to a first track is not announced as a change, so a song already
        // playing at launch does not trigger the hook.
        if (previousPlayer && onTrackChange) {
            auto hook = onTrackChange;
            hook(*merged);
        }
    } else if (merged && merged->track && previousTrack &&
               (previousTitle != merged->track->title || previousArtist != merged->track->artist) && onTrackDetails) {
        // Same track id and player, but a different title or artist: reported as corrected details
        // and not as a new track.
        auto hook = onTrackDetails;
        hook(*merged);
    }
    if (!merged) extras_.set(std::nullopt);

    loadArtworkIfNeeded(merged);
    reschedulePolling();
}

// MARK: cover and tint

void NowPlayingService::clearArtwork(std::optional<platform::ui::Animation> animation) {
    artwork_.set(nullptr);
    artworkTrack_.set(std::nullopt);
    artworkPending_.set(false);
    // Set before the tint, so whoever reacts to the new colour finds the animation that goes with
    // it.
    tintAnimation_.set(animation);
    tint_.set(platform::Color::white());
}

void NowPlayingService::loadArtworkIfNeeded(const std::optional<PlaybackSnapshot>& reading) {
    if (!reading || !reading->track) {
        // Forgetting the key also disowns a load still under way, whose result is then dropped by
        // the key check after its wait.
        artworkTrackID_.reset();
        clearArtwork(std::nullopt);
        return;
    }
    std::string key = artworkKey(*reading);
    if (artworkTrackID_ == key) return;
    // Recorded before the load begins, so repeated readings of the same track do not start another
    // one. It also stays after a failure, which means a failed cover is not retried until the key
    // changes.
    artworkTrackID_ = key;
    const std::string trackID = reading->track->id;
    // If the cover on show already belongs to this track, as when only its address has changed, it
    // stays up without being marked as pending.
    if (artworkTrack_.peek() != trackID) artworkPending_.set(true);

    std::weak_ptr<NowPlayingService> weak = weak_from_this();
    // The task owns copies of the reading, the runner and the loader, so the load does not depend
    // on the service while it waits.
    platform::spawn(weak, [weak, runner = runner_, reading = *reading, key, trackID,
                           loader = artworkLoader_]() -> platform::Task<> {
        auto load = loader.load(reading, runner);
        std::optional<ArtworkLoader::Loaded> loaded = co_await std::move(load);
        auto self = platform::lockOrEnd(weak);
        if (self->artworkTrackID_ != key) co_return;  // replaced by a newer request, or cleared
        if (loaded) {
            log().debug("cover of ", platform::priv(trackID), " loaded");
            platform::testEvents::emit("nowPlaying.cover", {{"track", trackID}});
            self->artwork_.set(loaded->image);
            self->artworkTrack_.set(trackID);
            self->tintAnimation_.set(platform::ui::Animation::easeInOut(tintFade));
            self->tint_.set(loaded->tint);
            self->artworkPending_.set(false);
        } else if (ArtworkLoader::awaitsURL(reading)) {
            // The address may still come, so the previous cover is left in place and stays marked
            // as pending if it belongs to another track. When the address arrives, the key changes
            // and a new load begins.
            self->artworkPending_.set(self->artworkTrack_.peek() != trackID);
        } else {
            // No address is awaited here, so the load has finally failed. The old picture would be
            // shown beside the wrong song, and is removed with the tint fading to white.
            self->clearArtwork(platform::ui::Animation::easeInOut(tintFade));
        }
    });
}

}  // namespace tolvin
