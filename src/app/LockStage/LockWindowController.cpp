/*
 * Decides when the lock stage is on screen, builds and takes down its windows, and drives its
 * animation. Changes in the lock, the player or the settings end in evaluate(), which asks
 * LockStagePolicy and then calls presentStage or dismiss; previews go around that rule and end by
 * their own timer. presentStage fills a fresh model, makes one window per screen and, when the
 * cover or wallpaper isn't ready, keeps the windows transparent until reveal has waited for them.
 * While a stage is up, frame() advances the model and asks for the next frame as long as something
 * moves. The work belongs on the main thread, and start() has to run before the lock is followed.
 */
#include "app/LockStage/LockWindowController.h"

#include <algorithm>
#include <cmath>

#include "app/Lock/LockArtCache.h"
#include "app/LockStage/LockSettings.h"
#include "app/LockStage/LockStageModel.h"
#include "app/LockStage/LockStageWindow.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Media/NowPlayingService.h"
#include "app/Rendering/LyricsRenderer.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockStagePolicy.h"
#include "core/Lyrics/ScriptWord.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"

namespace tolvin {

namespace {

// Passes calls straight on to the service. The follow flag is remembered here and not read back,
// so it reflects what was last set through this adapter.
class ServiceNowPlaying final : public LockWindowController::NowPlaying {
public:
    explicit ServiceNowPlaying(std::shared_ptr<NowPlayingService> service) : service_(std::move(service)) {}
    std::optional<PlaybackSnapshot> current() const override { return service_->current(); }
    LockWindowController::ArtworkInput artwork() const override {
        return {service_->artwork(), service_->artworkTrack(), service_->artworkPending()};
    }
    bool isFollowedOnLock() const override { return followed_; }
    void setFollowedOnLock(bool followed) override {
        followed_ = followed;
        service_->setFollowedOnLock(followed);
    }
    void send(const PlayerCommand& command) override { service_->send(command); }

private:
    std::shared_ptr<NowPlayingService> service_;
    bool followed_ = false;
};

// Nobody plays and nothing is followed: the controller made for following the lock alone.
class NothingPlaying final : public LockWindowController::NowPlaying {
public:
    std::optional<PlaybackSnapshot> current() const override { return std::nullopt; }
    LockWindowController::ArtworkInput artwork() const override { return {}; }
    bool isFollowedOnLock() const override { return false; }
    void setFollowedOnLock(bool) override {}
    void send(const PlayerCommand&) override {}
};

}  // namespace

std::shared_ptr<LockWindowController::NowPlaying> LockWindowController::adapt(std::shared_ptr<NowPlayingService> service) {
    if (!service) return std::make_shared<NothingPlaying>();
    return std::make_shared<ServiceNowPlaying>(std::move(service));
}

std::shared_ptr<LockWindowController> LockWindowController::make(std::shared_ptr<FeatureRegistry> features,
                                                                  std::shared_ptr<NowPlaying> nowPlaying,
                                                                  Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    // The controller must be owned by a shared_ptr, because its callbacks are built on
    // weak_from_this(). That gives nothing inside a constructor, which is why the wiring waits for
    // start().
    return std::make_shared<LockWindowController>(Private{}, std::move(features), std::move(nowPlaying),
                                                  std::move(environment));
}

std::shared_ptr<LockWindowController> LockWindowController::make(std::shared_ptr<FeatureRegistry> features,
                                                                  std::shared_ptr<NowPlayingService> nowPlaying,
                                                                  Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    return make(std::move(features), adapt(std::move(nowPlaying)), std::move(environment));
}

std::shared_ptr<LockWindowController> LockWindowController::make(std::shared_ptr<FeatureRegistry> features,
                                                                  std::shared_ptr<NowPlayingService> nowPlaying) {
    VANTOR_CHECK_MAIN_THREAD();
    return make(std::move(features), adapt(std::move(nowPlaying)), Environment{});
}

std::shared_ptr<LockWindowController> LockWindowController::make(std::shared_ptr<LockMonitor> monitor,
                                                                  std::shared_ptr<LockSpace> space) {
    VANTOR_CHECK_MAIN_THREAD();
    Environment env;
    env.monitor = std::move(monitor);
    env.space = std::move(space);
    auto controller = make(nullptr, std::make_shared<NothingPlaying>(), std::move(env));
    // With this flag start() stops after the monitor is running. Lock changes are still posted,
    // but no stage is raised, since without a feature registry evaluate() counts the feature as
    // inactive.
    controller->followsOnly_ = true;
    return controller;
}

LockWindowController::LockWindowController(Private, std::shared_ptr<FeatureRegistry> features,
                                           std::shared_ptr<NowPlaying> nowPlaying, Environment environment)
    : features_(std::move(features)), nowPlaying_(std::move(nowPlaying)), env_(std::move(environment)) {
    if (!nowPlaying_) nowPlaying_ = std::make_shared<NothingPlaying>();
    // The clock is settled before the monitor and the keeper, as both defaults are built with it.
    if (!env_.clock) env_.clock = platform::currentClock();
    monitor_ = env_.monitor ? env_.monitor : LockMonitor::make(platform::LoginSession::shared(), env_.clock);
    // Parts given in the environment win; the rest get the system's own. Replacements therefore
    // have to be in the environment when the controller is made.
    space_ = env_.space ? env_.space : std::make_shared<LockSpace>();
    keeper_ = env_.keeper ? env_.keeper
                          : ScreenKeeper::make(ScreenKeeper::lockScreenReason, platform::PowerAssertions::system(),
                                               platform::PowerSources::system(), env_.clock);
    sounds_ = env_.sounds ? env_.sounds : std::make_shared<LockSounds>();
    if (!env_.reduceMotion) env_.reduceMotion = [] { return platform::ui::systemReducesMotion(); };
    if (!env_.keepScreenOn) env_.keepScreenOn = [] { return LyricsPlacement::shared().keepScreenOn(); };
    if (!env_.cachedWallpaper)
        env_.cachedWallpaper = [](const platform::Screen& s) { return StageWallpaper::cached(StageWallpaper::of(s)); };
    if (!env_.loadWallpaper)
        env_.loadWallpaper = [](const platform::Screen& s,
                                std::function<void(const std::optional<StageWallpaper::Loaded>&)> done) {
            StageWallpaper::load(StageWallpaper::of(s), std::move(done));
        };
    if (!env_.prewarmRenderer) env_.prewarmRenderer = [] { LyricsRenderer::prewarm(); };
    // Capturing `this` is sound as the closure is stored in the controller's own env_. It asks
    // server() at call time, so an injected server is respected.
    if (!env_.makeWindow)
        env_.makeWindow = [this](const std::shared_ptr<LockStageModel>& model, const WindowRequest& request) {
            return makeLockStageWindow(server(), request.screen, model);
        };
}

// Timers and the observation are cancelled here; the windows of a stage still up close themselves
// when stage_ is destroyed.
LockWindowController::~LockWindowController() {
    graceCheck_.cancel();
    previewEnd_.cancel();
    revealTimeout_.cancel();
    observation_.cancel();
    if (fade_) fade_->invalidate();
    // The monitor may be shared with its giver and outlive this controller. Its callbacks are
    // cleared if start() had set them, and left alone otherwise.
    if (started_) {
        monitor_->onChange = nullptr;
        monitor_->onRecover = nullptr;
    }
}

LockSettings& LockWindowController::settings() const { return env_.settings ? *env_.settings : LockSettings::shared(); }
platform::WindowServer& LockWindowController::server() const {
    return env_.server ? *env_.server : platform::WindowServer::shared();
}
FrameScheduler& LockWindowController::scheduler() const {
    return env_.scheduler ? *env_.scheduler : FrameScheduler::shared();
}

void LockWindowController::post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name, {}, this);
}

bool LockWindowController::isPlaying() const {
    auto current = nowPlaying_->current();
    return current && current->isPlaying();
}

std::optional<LockWindowController::Mode> LockWindowController::stageMode() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (!stage_) return std::nullopt;
    return stage_->mode;
}
std::shared_ptr<LockStageModel> LockWindowController::stageModel() const { return stage_ ? stage_->model : nullptr; }
std::vector<std::shared_ptr<platform::Window>> LockWindowController::stageWindows() const {
    VANTOR_CHECK_MAIN_THREAD();
    std::vector<std::shared_ptr<platform::Window>> out;
    if (stage_)
        for (const auto& w : stage_->windows) out.push_back(w->windowPointer());
    return out;
}
std::shared_ptr<FrameScheduler::Subscription> LockWindowController::stageSubscription() const {
    VANTOR_CHECK_MAIN_THREAD();
    return stage_ ? stage_->subscription : nullptr;
}
bool LockWindowController::hasGraceCheck() const {
    VANTOR_CHECK_MAIN_THREAD();
    // The handle stays after its task has run, so its presence isn't enough: a check counts while
    // it is neither finished nor cancelled.
    return graceCheck_ && !graceCheck_.isFinished() && !graceCheck_.isCancelled();
}
bool LockWindowController::hasPreviewEnd() const {
    VANTOR_CHECK_MAIN_THREAD();
    return previewEnd_ && !previewEnd_.isFinished() && !previewEnd_.isCancelled();
}

// ---- starting and stopping ----------------------------------------------------------------------

void LockWindowController::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (started_) return;
    started_ = true;
    std::weak_ptr<LockWindowController> weak = weak_from_this();
    // Unlocking forgets that the stage was shown, so the next lock starts afresh. Locking removes
    // a preview first, because evaluate() leaves previews alone and would otherwise not raise the
    // lock stage.
    monitor_->onChange = platform::weakAction(weak, [](LockWindowController& self, bool locked) {
        if (!locked) {
            self.shownThisLock_ = false;
        } else if (self.stage_ && self.stage_->mode != Mode::lock) {
            self.dismiss(false);
        }
        self.evaluate();
        // Posted after evaluate(), so listeners find the stage already in its new state.
        self.post(lockStateDidChange);
    });
    monitor_->onRecover = platform::weakAction(weak, [](LockWindowController& self) { self.recover(); });
    monitor_->start();
    // The following-only controller has no player or settings to watch, so no observation is set
    // up.
    if (followsOnly_) return;
    if (lyricsScene_) {
        lyricsScene_->onChange = platform::weakAction(weak, [](LockWindowController& self) {
            // The flow is refreshed first, since the motion and keeper rules below read the step
            // it may change.
            if (self.stage_) self.stage_->model->refreshFlow();
            self.updateMotion();
            self.updateKeeper();
        });
    }
    observe();
    evaluate();
}

void LockWindowController::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!started_) return;
    // Cleared first, so an observation block already waiting in the main queue finds the
    // controller stopped and doesn't register again.
    started_ = false;
    // The callbacks go before the monitor stops, so stopping it can't lead back into evaluate().
    monitor_->onChange = nullptr;
    monitor_->onRecover = nullptr;
    monitor_->stop();
    observation_.cancel();
    if (lyricsScene_) lyricsScene_->onChange = nullptr;
    dismiss(false);
    // dismiss() doesn't touch the grace check, so it is cancelled separately.
    graceCheck_.cancel();
}

// A wake or a display change while nothing changed in the lock: the stage is built again on the
// screens as they are now. A rebuilt preview keeps its end, so a display change can never leave
// a full-screen preview up for good.
void LockWindowController::recover() {
    if (stage_) {
        const Mode mode = stage_->mode;
        // The end is read before dismiss(), which cancels the preview's timer. A preview due to
        // end at uptime 110 and rebuilt at 104 is thus given the remaining 6 seconds, not its full
        // length again.
        const std::optional<double> endsAt = mode == Mode::lock ? std::nullopt : previewEndsAt();
        dismiss(false);
        // The stage is presented directly and not through evaluate(), so shownThisLock_ stays as
        // it was.
        presentStage(mode, endsAt);
    }
    post(lockStateDidChange);
}

void LockWindowController::observe() {
    std::weak_ptr<LockWindowController> weak = weak_from_this();
    // The reads in the first closure are what is being watched; their values don't matter. A value
    // used by the show rule or the stage but not read here causes no update by itself.
    platform::withObservationTracking(
        [&] {
            (void)nowPlaying_->current();
            (void)nowPlaying_->artwork();
            auto& s = settings();
            (void)s.background();
            (void)s.cardStyle();
            (void)s.keepAwake();
        },
        [weak] {
            // The reaction runs in a later turn of the main queue and not within the change. One
            // registration covers one change, so observe() is called again afterwards to go on
            // watching.
            platform::mainQueue().async([weak] {
                if (auto self = weak.lock(); self && self->started_) {
                    self->playbackChanged();
                    self->observe();
                }
            });
        },
        &observation_);
}

// ---- the show rule ------------------------------------------------------------------------------

void LockWindowController::evaluate() {
    if (stage_ && stage_->mode != Mode::lock) return;  // a preview is never touched by the rule
    // The inputs are gathered afresh on each call, so evaluate() can be called at any time and
    // from any trigger; a call that finds the stage already as it should be neither builds nor
    // removes it.
    const auto current = nowPlaying_->current();
    LockStagePolicy::Inputs in;
    // No registry counts as an inactive feature.
    in.featureActive = features_ && features_->isActive(FeatureCatalog::lockScreen);
    in.isLocked = monitor_->isLocked();
    in.isPlaying = current && current->isPlaying();
    in.hasTrack = current && current->track.has_value();
    in.pausedSince = pausedSince_;
    in.shownThisLock = shownThisLock_;
    const bool shows = LockStagePolicy::showsStage(in, env_.clock->now());
    if (shows && !stage_) {
        // Without a space above the locker nothing is raised over it.
        if (!space_->api()) return;
        presentStage(Mode::lock);
        // Remembered until the unlock, so the policy can tell a stage that already appeared in
        // this lock from a first showing.
        shownThisLock_ = true;
    } else if (!shows && stage_) {
        // The unlock sound is asked for when the lock has really ended. A stage that goes because
        // the music was paused too long leaves silently behind the locker.
        dismiss(!monitor_->isLocked());
    }
    updateKeeper();
    // Last, because the deadline depends on whether a stage is up after the decision above.
    scheduleGraceCheck();
}

void LockWindowController::playbackChanged() {
    if (isPlaying()) {
        pausedSince_.reset();
    } else if (!pausedSince_) {
        // The start of a pause is kept through later changes: paused at 100, a new cover arriving
        // at 110 leaves it at 100. Otherwise such updates would keep extending the grace period.
        pausedSince_ = env_.clock->now();
    }
    if (stage_) {
        auto& model = *stage_->model;
        // The model's snapshot is replaced first, since the cover is updated from it in the same
        // step.
        model.snapshot = nowPlaying_->current();
        const auto art = nowPlaying_->artwork();
        model.cover->update(model.snapshot.get(), art.image, art.track, art.pending);
    }
    updateMotion();
    // Runs after pausedSince_ is settled, as the show rule depends on it.
    evaluate();
}

void LockWindowController::scheduleGraceCheck() {
    // Cancelling first keeps at most one check pending, however often evaluate() runs.
    graceCheck_.cancel();
    graceCheck_ = {};
    if (!stage_) return;
    const auto deadline = LockStagePolicy::nextDeadline(pausedSince_, isPlaying());
    if (!deadline) return;
    // The check comes slightly after the deadline, so that evaluate() finds it passed. A deadline
    // 10 seconds away gives 10.05; one already a second past gives the floor of 0.1, which keeps
    // repeated checks from spinning.
    const double delay = std::max(*deadline - env_.clock->now() + 0.05, 0.1);
    graceCheck_ = platform::after(weak_from_this(), delay, [](LockWindowController& self) { self.evaluate(); });
}

// ---- presenting and revealing -------------------------------------------------------------------

void LockWindowController::presentStage(Mode mode, std::optional<double> endsAt) {
    LockStageModel::Environment modelEnv;
    modelEnv.mediaTime = env_.modelMediaTime;
    modelEnv.reduceMotion = env_.reduceMotion;
    // The model learns at creation whether it belongs to a preview, and makeLockStageWindow later
    // picks the window behaviour by that flag.
    auto model = std::make_shared<LockStageModel>(settings(), mode != Mode::lock, std::move(modelEnv));
    model->snapshot = nowPlaying_->current();
    const ArtworkInput art = nowPlaying_->artwork();

    const auto& screens = server().screens();
    std::optional<platform::Screen> first;
    if (!screens.empty()) first = screens.front();
    // Takes what is in the cache and doesn't wait; a missing wallpaper is loaded in reveal() if
    // the stage has to wait at all.
    if (first) model->setWallpaper(env_.cachedWallpaper(*first));

    bool needsReveal = false;
    // A cover that is neither processed nor known to be unusable would appear late in a visible
    // stage, so the windows start transparent. An unusable one isn't worth waiting for and goes
    // the direct way.
    if (art.image && !LockArtCache::cached(art.image) && !LockArtCache::unusable(art.image)) {
        needsReveal = true;  // the cover is given once processed
    } else {
        // Without a cover to wait for, the wallpaper is a reason to wait just where it would be
        // seen, that is with the blurred background.
        needsReveal = first && !model->wallpaper() && settings().background() == LockBackground::blurred;
        model->cover->update(model->snapshot.get(), art.image, art.track, art.pending);
    }

    std::weak_ptr<LockWindowController> weak = weak_from_this();
    // The model's callbacks refer to the controller weakly. The controller owns the stage and with
    // it the model, so strong references would keep both alive forever.
    model->send = platform::weakAction(weak, [](LockWindowController& self, const PlayerCommand& command) {
        self.nowPlaying_->send(command);
    });
    model->lyricsScene = lyricsScene_;
    if (lyricsScene_) env_.prewarmRenderer();
    model->refreshFlow();
    // Set after refreshFlow(), so that first refresh doesn't call back while the stage is still
    // being put together.
    model->onFlowChange = platform::weakAction(weak, [](LockWindowController& self) {
        self.updateMotion();
        self.updateKeeper();
    });

    std::vector<std::shared_ptr<LockStageWindow>> windows;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // The first screen in the server's list is primary, the same rule LockStageBuild::role
        // uses.
        WindowRequest request{screens[i], i == 0 ? LockLayout::Role::primary : LockLayout::Role::secondary,
                              settings().cardStyle(), mode};
        // A screen whose window can't be made is left out and the others still get theirs.
        if (auto w = env_.makeWindow(model, request)) windows.push_back(std::move(w));
    }
    // A refused move still shows the windows, in their ordinary space.
    if (mode == Mode::lock) {
        // The windows are moved into the space while still hidden, so they don't flash up in the
        // ordinary one first.
        std::vector<std::shared_ptr<platform::Window>> plain;
        for (const auto& w : windows) plain.push_back(w->windowPointer());
        (void)space_->attach(plain);
    }
    for (auto& w : windows) {
        // Ordered to the front but fully transparent: the windows are in place and can draw before
        // fadeIn() makes them visible.
        if (needsReveal) w->window().setAlphaValue(0);
        w->window().orderFrontRegardless();
    }
    // The stage is recorded before reveal() and startMotion(), because both depend on it:
    // finishReveal() compares its model and startMotion() stores the subscription in it.
    stage_ = Stage{mode, model, windows, nullptr};

    if (needsReveal) {
        model->revealed = false;
        reveal(model, art.image, first);
    }
    startMotion();
    if (!nowPlaying_->isFollowedOnLock()) nowPlaying_->setFollowedOnLock(true);
    if (mode == Mode::lock) {
        if (settings().sounds()) sounds_->playLock();
        post(stageDidPresent);
    } else if (endsAt) {
        schedulePreviewEnd(*endsAt);
    }
}

// The stage shows once its cover is processed (at most revealWait) and, when it can, once its
// wallpaper is read (at most what is left of another revealWait); a wallpaper arriving later
// is set when it comes.
void LockWindowController::reveal(std::shared_ptr<LockStageModel> model, platform::ImageRef image,
                                  std::optional<platform::Screen> screen) {
    // State shared by the closures below, which may outlive this call and finish in either order.
    struct Wait {
        bool coverDone = false;
        bool wallpaperDone = true;
        bool finished = false;
        double start = 0;
        bool timing = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->start = env_.clock->uptime();
    std::weak_ptr<LockWindowController> weakSelf = weak_from_this();
    std::weak_ptr<LockStageModel> weakModel = model;

    // Several paths lead here: cover, wallpaper and timeout. The flag lets the first one through,
    // and the weak references make it harmless once the controller or the model is gone.
    auto finish = [weakSelf, weakModel, wait] {
        if (wait->finished) return;
        wait->finished = true;
        auto self = weakSelf.lock();  // a timeout still pending finds `finished` and does nothing
        auto m = weakModel.lock();
        if (self && m) self->finishReveal(m);
    };
    auto maybeFinish = [wait, finish, weakSelf] {
        // The cover is the condition that can't be skipped; a wallpaper arriving first just leaves
        // its mark and waits.
        if (wait->finished || !wait->coverDone) return;
        if (wait->wallpaperDone) return finish();
        auto self = weakSelf.lock();
        if (!self) return;
        // The time is counted from the start of the reveal, so what the cover used is taken off.
        // If processing took a third of revealWait, the wallpaper gets the remaining two thirds.
        const double remaining = revealWait - (self->env_.clock->uptime() - wait->start);
        if (remaining <= 0) return finish();
        // Kept by the controller, not the wait, so the callback never owns its own handle.
        if (!wait->timing) self->revealTimeout_ = platform::after(remaining, finish);
        wait->timing = true;
    };

    if (screen && !model->wallpaper()) {
        // Set before the call, so a loader that answers at once has its result kept and not
        // overwritten.
        wait->wallpaperDone = false;
        env_.loadWallpaper(*screen, [weakModel, wait, maybeFinish](const std::optional<StageWallpaper::Loaded>& loaded) {
            auto m = weakModel.lock();
            if (m) m->setWallpaper(loaded);  // after the reveal it simply changes: the views fade it
            // A failed load counts as done too; the stage must not wait for a wallpaper that won't
            // come.
            wait->wallpaperDone = true;
            maybeFinish();
        });
    }
    auto done = [wait, maybeFinish] {
        wait->coverDone = true;
        maybeFinish();
    };
    if (image) {
        // The cover's own wait is bounded by revealWait, and `done` marks it finished without
        // asking whether the processing succeeded.
        model->cover->prepare(image, revealWait, done);
    } else {
        // With no cover to prepare, the step still goes through the queue, so the stage isn't
        // revealed before presentStage() has finished.
        platform::mainQueue().async(done);
    }
}

void LockWindowController::finishReveal(const std::shared_ptr<LockStageModel>& model) {
    if (!stage_ || stage_->model != model) return;  // taken down or replaced meanwhile
    // Read again and not taken from the start of the wait, since the song may have changed in the
    // meantime.
    const ArtworkInput art = nowPlaying_->artwork();
    model->cover->update(model->snapshot.get(), art.image, art.track, art.pending);
    model->revealed = true;
    fadeIn(stageWindows());
}

void LockWindowController::fadeIn(const std::vector<std::shared_ptr<platform::Window>>& windows) {
    // Two fades running together would fight over the same alpha values.
    if (fade_) fade_->invalidate();
    const double start = env_.clock->uptime();
    // The windows are held weakly so a running fade doesn't keep a closed one alive.
    std::vector<std::weak_ptr<platform::Window>> targets(windows.begin(), windows.end());
    auto step = [this, start, targets](platform::Timer& timer) {
        // The opacity comes from the elapsed time, not from counted ticks: halfway through
        // fadeInDuration it is 0.5 even if ticks were missed, and the clamp makes the last step
        // land on exactly 1.
        const double t = std::clamp((env_.clock->uptime() - start) / fadeInDuration, 0.0, 1.0);
        for (auto& weak : targets)
            if (auto w = weak.lock()) w->setAlphaValue(t);
        if (t >= 1) timer.invalidate();
    };
    // The timer lives in this controller and is invalidated with it, so `this` stays valid.
    fade_ = platform::RunLoop::main().addTimer(1.0 / stageFPS, true, step,
                                               platform::TimerOptions{0, platform::RunLoopMode::common});
}

// ---- motion -------------------------------------------------------------------------------------

void LockWindowController::startMotion() {
    if (!stage_) return;
    std::optional<platform::Screen> screen;
    // The frame rate is paced by the screen of the first window, which is the primary one if its
    // window could be made; the main screen and then the first listed screen stand in for it.
    if (!stage_->windows.empty()) screen = stage_->windows.front()->window().screen();
    if (!screen) screen = server().mainScreen();
    if (!screen && !server().screens().empty()) screen = server().screens().front();
    // Without any screen there is nothing to pace frames by; the next display change rebuilds.
    if (!screen) return;
    // A preview hands its window to the scheduler; a lock stage subscribes with the screen alone.
    const bool tracked = stage_->mode != Mode::lock && !stage_->windows.empty();
    auto sub = scheduler().subscribe("lock-stage", screen, tracked ? stage_->windows.front()->windowPointer() : nullptr, stageFPS,
                                     FrameRole::ambient,
                                     platform::weakAction(weak_from_this(), [](LockWindowController& self, const FrameTick& t) {
                                         self.frame(t);
                                     }));
    stage_->subscription = std::move(sub);
    // Called once the subscription is stored, as updateMotion() does nothing without one. This is
    // what asks for the first frame.
    updateMotion();
}

bool LockWindowController::wantsMotion() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (!stage_ || env_.reduceMotion()) return false;
    const auto& model = *stage_->model;
    const LockBackground background = model.background();
    // These two backgrounds move on any step; the record below turns just while the card is shown
    // and music plays.
    if (background == LockBackground::aura || background == LockBackground::living) return true;
    return settings().cardStyle() == LockCardStyle::vinyl && model.step() == LockFlowStep::card && isPlaying();
}

void LockWindowController::updateMotion() {
    if (!stage_ || !stage_->subscription) return;
    // A poke keeps frames coming for now, it isn't a lasting switch. frame() pokes again at its
    // end while something still moves, so an idle stage falls quiet by itself and a later change
    // has to call this to wake it.
    if (wantsMotion() || (lyricsScene_ && lyricsScene_->wantsFrames())) stage_->subscription->poke();
}

std::optional<FlowLook> LockWindowController::livingLook() const {
    if (!stage_) return std::nullopt;
    const auto& model = *stage_->model;
    // Before the living background has a fade there are no colours to share, so the scene gets no
    // look.
    if (model.background() != LockBackground::living || !model.living->fade) return std::nullopt;
    FlowLook look;
    look.frame = FlowGradient::frame(model.living->time, env_.reduceMotion());
    look.colours = model.living->fade->colours(env_.clock->mediaTime());
    return look;
}

// Whether the lyrics scene paints the primary screen this frame (the living view there then
// leaves it to the scene).
bool LockWindowController::sceneCoversPrimary() const {
    // Every condition must hold for the scene to have something to paint: an active feature,
    // supported lyrics, prepared words and a renderer. If one fails, the living view draws the
    // primary screen itself.
    if (!lyricsScene_ || !lyricsScene_->featureActive()) return false;
    const auto input = lyricsScene_->input(lyricsScene_->mediaNow());
    if (!input || !input->lyrics || !WordStage::supports(*input->lyrics)) return false;
    return lyricsScene_->prepared().has_value() && lyricsScene_->renderer() != nullptr;
}

void LockWindowController::frame(const FrameTick& tick) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!stage_) return;
    // The first frame of a stage advances by 0. After a quiet spell the gap counts as at most
    // maximumStep, so the motion goes on from where it stopped and doesn't jump; a timestamp
    // running backwards counts as 0.
    const double dt = lastTick_ ? std::clamp(tick.targetTimestamp - *lastTick_, 0.0, maximumStep) : 0.0;
    lastTick_ = tick.targetTimestamp;
    auto model = stage_->model;  // the scene's callbacks may take the stage down
    const LockBackground background = model->background();
    // Advanced before the scene draws, so that livingLook() below hands over this frame's time and
    // colours.
    if (background == LockBackground::living) model->living->advance(dt, *model->cover);
    if (lyricsScene_) lyricsScene_->setStageBackground(background);

    if (model->step() == LockFlowStep::lyrics) {
        // On the lyrics step the primary backdrop is usually covered by the picture, so the phase
        // runs on for secondary screens or while the scene shows its stage over the aura.
        if (stage_->windows.size() > 1 ||
            (background == LockBackground::aura && lyricsScene_ && lyricsScene_->showsStage()))
            model->phase = model->phase.get() + dt;
        if (lyricsScene_) {
            // Has to be set before drawFrame(), which is where the scene can use it.
            lyricsScene_->sharedFlow = livingLook();
            lyricsScene_->drawFrame(tick);
        }
        // Uses the local `model`, because the stage may have been taken down during the scene's
        // drawing.
        if (background == LockBackground::living) model->living->drawFrame(*model->cover, sceneCoversPrimary());
    } else {
        if (lyricsScene_ && lyricsScene_->drawnWordsKey()) {
            // One more frame lets the scene let go of words that are no longer the song's.
            const auto input = lyricsScene_->input(lyricsScene_->mediaNow());
            // Either there is no input any more or its key belongs to another song; words that
            // still match are left as drawn.
            if (!input || input->key != *lyricsScene_->drawnWordsKey()) {
                lyricsScene_->sharedFlow = livingLook();
                lyricsScene_->drawFrame(tick);
            }
        }
        if (lyricsScene_) lyricsScene_->sharedFlow.reset();
        if (background == LockBackground::living) model->living->drawFrame(*model->cover, false);
        model->phase = model->phase.get() + dt;
        if (settings().cardStyle() == LockCardStyle::vinyl && model->step() == LockFlowStep::card && isPlaying()) {
            // Keeps the angle within one turn: 359.5 degrees plus 1 gives 0.5.
            const double spin = std::fmod(model->spin.get() + dt * spinSpeed, 360.0);
            // Writes the angle when it changed, so a frame with no elapsed time doesn't cause a
            // redraw.
            if (spin != model->spin.get()) model->spin = spin;
        }
    }
    // stage_ is checked again since drawing may have removed it.
    if (stage_ && stage_->subscription && (wantsMotion() || (lyricsScene_ && lyricsScene_->wantsFrames())))
        stage_->subscription->poke();
}

void LockWindowController::updateKeeper() {
    // Two settings can hold the screen: keepAwake on any step, keepScreenOn just on the lyrics
    // step. Without a stage neither counts.
    const bool onStage = stage_ && (settings().keepAwake() ||
                                    (env_.keepScreenOn() && stage_->model->step() == LockFlowStep::lyrics));
    // Playback and the start of the pause are passed along, so the keeper can weigh them itself;
    // hence updateKeeper() follows changes in playback as well.
    keeper_->update(onStage, isPlaying(), pausedSince_);
}

// ---- taking down and previews -------------------------------------------------------------------

void LockWindowController::dismiss(bool playSound) {
    if (!stage_) return;
    // The stage is moved out and cleared before anything is torn down, so a callback arriving
    // meanwhile sees no stage and can't take it down twice.
    Stage gone = std::move(*stage_);
    stage_.reset();
    if (nowPlaying_->isFollowedOnLock()) nowPlaying_->setFollowedOnLock(false);
    // The scheduler is referred to weakly and may be gone already; then there is nothing to
    // unsubscribe from.
    if (gone.subscription)
        if (auto s = gone.subscription->scheduler().lock()) s->remove(gone.subscription);
    if (lyricsScene_) {
        // The scene outlives the stage, so what this stage lent it is taken back.
        lyricsScene_->sharedFlow.reset();
        lyricsScene_->setStageBackground(std::nullopt);
    }
    if (fade_) fade_->invalidate();
    fade_.reset();
    // A timeout left running would be harmless, as finishReveal() checks the model, but it has no
    // more work to do.
    revealTimeout_.cancel();
    for (auto& w : gone.windows) {
        // Hidden first, so the emptying of the content isn't seen.
        w->window().orderOut();
        w->clearContent();
        w->close();
    }
    keeper_->release();
    previewEnd_.cancel();
    // The next stage starts with a step of 0 and not with the gap since this one.
    lastTick_.reset();
    if (playSound && gone.mode == Mode::lock && settings().sounds()) sounds_->playUnlock();
}

void LockWindowController::preview(double seconds) {
    VANTOR_CHECK_MAIN_THREAD();
    // A lock stage is not replaced by a preview; an earlier preview is, and its timer goes with
    // it.
    if (stage_ && stage_->mode == Mode::lock) return;
    dismiss(false);
    // NaN or an infinity becomes the minimum here, since std::max below wouldn't turn an infinity
    // into a usable length.
    if (!std::isfinite(seconds)) seconds = minimumPreview;
    presentStage(Mode::preview);
    schedulePreviewEnd(env_.clock->uptime() + std::max(seconds, minimumPreview));
}

void LockWindowController::schedulePreviewEnd(double endsAt) {
    previewEnd_.cancel();
    // Stored as an absolute uptime, so recover() can hand the same end to a rebuilt preview.
    previewEndsAt_ = endsAt;
    // An end already past gives a delay of 0, so a preview rebuilt too late goes away at once.
    const double delay = std::max(endsAt - env_.clock->uptime(), 0.0);
    previewEnd_ = platform::after(weak_from_this(), delay, [](LockWindowController& self) {
        // The mode is checked again when the timer fires, so it can't remove a lock stage.
        if (self.stage_ && self.stage_->mode != Mode::lock) self.dismiss(false);
    });
}

}  // namespace tolvin
