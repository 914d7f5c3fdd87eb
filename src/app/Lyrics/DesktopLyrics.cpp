/*
 * Decides whether the words may stand on the desktop and keeps a map of open windows, one per
 * target display, in step with that. Observed values, notifications, scene changes and a timer
 * lead to evaluate, which opens the whole set through syncDisplays or closes it through closeAll;
 * display changes go to syncDisplays, which applies only the difference. The first target hosts
 * the controller's own scene_, the others get scenes of their own, and all take the same cover.
 * Two flags keep evaluate and syncDisplays from being entered again halfway.
 */
#include "app/Lyrics/DesktopLyrics.h"

#include <algorithm>

#include "app/Lock/CoverPresenter.h"
#include "app/Lock/LockStageHandle.h"
#include "app/Lock/ScreenKeeper.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Media/NowPlayingService.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lyrics/LyricsDisplays.h"
#include "core/Lyrics/ScriptWord.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/windows/Screen.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace {

const platform::Logger& desktopLog() {
    static const platform::Logger logger("desktop-lyrics");
    return logger;
}

platform::Executor desktopOnMain() {
    return [](std::function<void()> fn) { platform::RunLoop::main().post(std::move(fn)); };
}

std::optional<LockArt> desktopArt(const LockArtRef& art) {
    if (!art) return std::nullopt;
    return *art;
}

}  // namespace

// Fills in only the readers the environment leaves empty, so a function passed in wins over the
// service or the lock stage given beside it.
std::shared_ptr<DesktopLyricsController> DesktopLyricsController::make(std::shared_ptr<LyricsService> service,
                                                                       std::shared_ptr<FeatureRegistry> features,
                                                                       std::shared_ptr<NowPlayingService> nowPlaying,
                                                                       std::shared_ptr<LockStageHandle> lockStage,
                                                                       Environment env) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!env.nowPlaying && nowPlaying)
        env.nowPlaying = [nowPlaying] {
            return Reading{nowPlaying->current(), nowPlaying->artwork(), nowPlaying->artworkTrack(),
                           nowPlaying->artworkPending()};
        };
    if (!env.isLocked && lockStage) {
        std::weak_ptr<LockStageHandle> weak = lockStage;
        // The closure does not own the lock stage. A handle that is gone, or one without a
        // monitor, reads as not locked.
        env.isLocked = [weak] {
            auto lock = weak.lock();
            return lock && lock->monitor() && lock->monitor()->isLocked();
        };
    }
    return std::shared_ptr<DesktopLyricsController>(
        new DesktopLyricsController(std::move(service), std::move(features), std::move(lockStage), std::move(env)));
}

std::shared_ptr<DesktopLyricsController> DesktopLyricsController::make(std::shared_ptr<LyricsService> service,
                                                                       std::shared_ptr<FeatureRegistry> features,
                                                                       std::shared_ptr<NowPlayingService> nowPlaying,
                                                                       std::shared_ptr<LockStageHandle> lockStage) {
    VANTOR_CHECK_MAIN_THREAD();
    return make(std::move(service), std::move(features), std::move(nowPlaying), std::move(lockStage), Environment{});
}

// placement_, keeper_ and cover_ are initialised from env_, which works because env_ is declared
// before them in the class; that order must stay.
DesktopLyricsController::DesktopLyricsController(std::shared_ptr<LyricsService> service,
                                                 std::shared_ptr<FeatureRegistry> features,
                                                 std::shared_ptr<LockStageHandle> lockStage, Environment env)
    : service_(std::move(service)),
      features_(std::move(features)),
      lockStage_(std::move(lockStage)),
      env_(std::move(env)),
      placement_(env_.placement ? env_.placement : &LyricsPlacement::shared()),
      keeper_(env_.keeper ? env_.keeper : ScreenKeeper::make(ScreenKeeper::desktopLyricsReason)),
      cover_(env_.cover ? env_.cover : CoverPresenter::make()) {
    if (!env_.nowPlaying) env_.nowPlaying = [] { return Reading{}; };
    if (!env_.isLocked) env_.isLocked = [] { return false; };
    if (!env_.clock) env_.clock = platform::currentClock();
    // This call of the factory serves only to take the translator that every host is given;
    // makeScene calls the factory again for each scene.
    if (env_.sceneEnvironment) translator_ = env_.sceneEnvironment().translator;
    // Comes last because makeScene reads service_, features_ and env_.
    scene_ = makeScene();
}

// The observation and the pending check are cancelled before the windows go, and each host stops
// before its window closes.
DesktopLyricsController::~DesktopLyricsController() {
    observation_.cancel();
    graceCheck_.cancel();
    for (auto& [id, stage] : stages_) {
        stage.host->stop();
        stage.window->close();
    }
}

std::shared_ptr<LyricsScene> DesktopLyricsController::makeScene() const {
    auto scene = LyricsScene::make(service_, features_, FeatureCatalog::desktopLyrics, false,
                                   env_.sceneEnvironment ? env_.sceneEnvironment() : LyricsScene::Environment{});
    scene->clearBackdrop = true;
    return scene;
}

std::shared_ptr<platform::Window> DesktopLyricsController::window(const std::string& id) const {
    VANTOR_CHECK_MAIN_THREAD();
    auto it = stages_.find(id);
    return it == stages_.end() ? nullptr : it->second.window;
}

std::shared_ptr<SceneHostView> DesktopLyricsController::host(const std::string& id) const {
    VANTOR_CHECK_MAIN_THREAD();
    auto it = stages_.find(id);
    return it == stages_.end() ? nullptr : it->second.host;
}

// Null while no window is listed in order_. The pointer leads into stages_ and is good only until
// that stage is erased.
DesktopLyricsController::Stage* DesktopLyricsController::lead() {
    if (order_.empty()) return nullptr;
    auto it = stages_.find(order_.front());
    return it == stages_.end() ? nullptr : &it->second;
}

void DesktopLyricsController::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (started_) return;
    started_ = true;
    std::weak_ptr<DesktopLyricsController> weak = weak_from_this();
    // evaluate may open or close windows, so the lead is looked up after it, never before.
    scene_->onChange = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->evaluate();
        if (auto* l = self->lead(); l && l->scene->wantsFrames() && l->host->subscription()) l->host->subscription()->poke();
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    // Wraps a member function as a notification handler that holds the controller weakly, so a
    // registered observer does not keep it alive.
    const auto run = [weak](void (DesktopLyricsController::*what)()) {
        return [weak, what](const platform::Notification&) {
            if (auto self = weak.lock()) ((*self).*what)();
        };
    };
    observers_.push_back(center.addObserver(LockStageHandle::lockStateDidChange, desktopOnMain(), run(&DesktopLyricsController::evaluate)));
    observers_.push_back(center.addObserver(platform::screenParametersDidChangeNotification, desktopOnMain(),
                                            [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->syncDisplays(false);
                                            }));
    // A compositing manager coming or going decides whether a transparent window may show at all.
    observers_.push_back(center.addObserver(platform::compositorDidChangeNotification, desktopOnMain(),
                                            run(&DesktopLyricsController::evaluate)));
    // Tracking starts before the first reading, so a change made during the steps below is
    // noticed. The cover is read before evaluate because open hands its art to the scenes of
    // further displays.
    observe();
    updateArt();
    evaluate();
}

// The first function reads values only to have them tracked, so anything else the decision should
// follow must be read there too. Lock, screen and compositor changes come through the
// notifications set up in start.
void DesktopLyricsController::observe() {
    std::weak_ptr<DesktopLyricsController> weak = weak_from_this();
    platform::withObservationTracking(
        [&] {
            (void)placement_->desktop();
            (void)placement_->keepScreenOn();
            (void)placement_->displays();
            (void)env_.nowPlaying();
            (void)service_->lyrics.get();
            (void)cover_->generation();
        },
        [weak] {
            // The work is queued rather than done inside the change callback. Observing again is
            // the last step, so that a cover generation moved by updateArt itself does not start
            // another round.
            platform::mainQueue().async([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->updateArt();
                self->syncDisplays(false);
                self->evaluate();
                self->pokeAll();
                self->observe();
            });
        },
        &observation_);
}

// More than a reading: it also moves pausedSince_ and wasPlaying_ forward. If music plays in one
// call and is paused in the next, that second call dates the pause; later calls find wasPlaying_
// false and keep the date, until playing clears it.
DesktopLyricsPolicy::Inputs DesktopLyricsController::inputs() {
    const Reading reading = env_.nowPlaying();
    bool playing = false;
    if (reading.current && reading.current->isPlaying()) {
        pausedSince_.reset();
        playing = true;
    } else if (wasPlaying_ && !pausedSince_) {
        // Only a pause seen happening is dated: music paused at launch has no grace to run out.
        pausedSince_ = env_.clock->now();
    }
    wasPlaying_ = playing;

    DesktopLyricsPolicy::Inputs in;
    in.enabled = placement_->desktop();
    // With no registry the feature counts as active.
    in.featureActive = !features_ || features_->isActive(FeatureCatalog::desktopLyrics);
    in.isLocked = env_.isLocked();
    // The scene is asked for its lyrics only while it reports its feature active. Lyrics that
    // WordStage cannot support do not count as timed.
    if (scene_->featureActive()) {
        const auto current = scene_->input(scene_->mediaNow());
        in.hasTimedLyrics = current && current->lyrics && WordStage::supports(*current->lyrics);
    }
    in.isPlaying = playing;
    in.pausedSince = pausedSince_;
    return in;
}

// The notice is logged once for each absence: a compositor that returns clears the flag, so its
// next loss is told again. evaluate asks only when the policy wants the words shown, so nothing is
// logged while they are off. With no window server the answer is no, without a notice.
bool DesktopLyricsController::compositorAllowsWindows() {
    auto server = env_.server ? env_.server : platform::WindowServer::sharedPointer();
    if (!server) return false;
    if (server->hasCompositor()) {
        saidNoCompositor_ = false;
        return true;
    }
    if (!saidNoCompositor_) {
        saidNoCompositor_ = true;
        desktopLog().notice("no compositing manager: desktop lyrics open no window until one runs");
    }
    return false;
}

// A call that arrives while this or syncDisplays is at work is dropped, not queued. Opening a
// window or setting art can make a scene report a change, which leads back here.
void DesktopLyricsController::evaluate() {
    if (evaluating_ || syncing_) return;
    evaluating_ = true;
    const DesktopLyricsPolicy::Inputs in = inputs();
    // Taken after inputs, which may just have dated a pause, so that the pause does not lie ahead
    // of now.
    const platform::Date now = env_.clock->now();
    const bool shows = DesktopLyricsPolicy::shows(in, now);
    // Without a compositor a transparent window would paint the desktop black.
    const bool allowed = !shows || compositorAllowsWindows();
    // When windows are wanted and already open, neither branch runs; fitting them to the displays
    // is left to syncDisplays. The force flag is needed here because without it syncDisplays
    // returns at once when no window is open.
    if (shows && allowed && stages_.empty()) {
        syncDisplays(true);
    } else if ((!shows || !allowed) && !stages_.empty()) {
        closeAll();
        keeper_->release();
    }
    // Looks at stages_ after the opening or closing above. If the words should show but no target
    // display was found, the map is still empty and the display is not kept awake.
    keeper_->update(!stages_.empty() && placement_->keepScreenOn(), in.isPlaying, in.pausedSince);
    scheduleGraceCheck(in);
    evaluating_ = false;
}

// Nothing observed changes at the moment the grace runs out, so a timer calls evaluate then. Each
// evaluation replaces the previous timer, and none is set while music plays, without a dated pause
// or with no window open.
void DesktopLyricsController::scheduleGraceCheck(const DesktopLyricsPolicy::Inputs& in) {
    graceCheck_.cancel();
    graceCheck_ = {};
    if (stages_.empty() || in.isPlaying || !in.pausedSince) return;
    const double untilDeadline = (*in.pausedSince + DesktopLyricsPolicy::pauseGrace) - env_.clock->now();
    // The extra 0.05 s puts the check just past the deadline, and the floor of 0.1 s keeps
    // repeated checks apart. With 3 s left the delay is 3.05 s; a deadline 1 s past gives -0.95,
    // raised to 0.1 s.
    const double delay = std::max(untilDeadline + 0.05, 0.1);
    graceCheck_ = platform::after(delay, platform::weakAction(weak_from_this(), [](DesktopLyricsController& self) {
                                      self.evaluate();
                                  }));
}

// Without force it only adjusts a set of windows that is already open, so a display change cannot
// open the first one; that decision belongs to evaluate.
void DesktopLyricsController::syncDisplays(bool force) {
    if (!force && stages_.empty()) return;
    if (syncing_) return;
    syncing_ = true;
    std::vector<LyricsScreens::Entry> entries;
    if (env_.screens)
        entries = env_.screens();
    else if (auto server = env_.server ? env_.server : platform::WindowServer::sharedPointer())
        entries = LyricsScreens::connected(*server);
    const LyricsDisplayTargets targets = LyricsScreens::targets(entries, placement_->displays());

    std::map<std::string, platform::Screen> screens;
    for (const auto& e : entries) screens.emplace(e.info.id, e.screen);  // the first of a repeated id

    // The lead window hosts the main scene: a new lead means all windows anew.
    if (!order_.empty() && (targets.ids.empty() || targets.ids.front() != order_.front())) closeAll();

    // Built after the possible closeAll above: when the lead changes, shown is empty and each
    // target with a frame can come back as an addition.
    std::map<std::string, Rect> shown, frames;
    for (const auto& [id, stage] : stages_) shown.emplace(id, stage.frame);
    for (const auto& [id, screen] : screens) frames.emplace(id, screen.frame);
    const LyricsDisplayDiff diff = LyricsDisplayPlanner::diff(shown, targets.ids, frames);
    if (diff.isEmpty()) {
        syncing_ = false;
        return;
    }
    for (const auto& id : diff.remove) close(id);
    for (const auto& id : diff.refit) {
        // Both lookups can miss, and such an id is passed over.
        auto stage = stages_.find(id);
        auto screen = screens.find(id);
        if (stage == stages_.end() || screen == screens.end()) continue;
        // The next diff compares this stored frame with the screen's, so leaving the old one would
        // ask for the same refit again.
        stage->second.frame = screen->second.frame;
        stage->second.window->setFrame(screen->second.frame, true);
        stage->second.host->layout(screen->second.frame.size);
        if (stage->second.scene->wantsFrames() && stage->second.host->subscription())
            stage->second.host->subscription()->poke();
    }
    for (const auto& id : diff.add) {
        auto screen = screens.find(id);
        if (screen == screens.end()) continue;
        // The index is the place among all targets, not among the additions. If B joins between A
        // and C, it gets 1 and therefore a scene of its own; only index 0 takes scene_.
        auto at = std::find(targets.ids.begin(), targets.ids.end(), id);
        open(id, screen->second, at == targets.ids.end() ? 0 : std::size_t(at - targets.ids.begin()));
    }
    // Rebuilt from the targets but limited to ids that have a stage, since an addition may have
    // been skipped for want of a screen or a server.
    order_.clear();
    for (const auto& id : targets.ids)
        if (stages_.count(id)) order_.push_back(id);
    syncing_ = false;
}

void DesktopLyricsController::open(const std::string& id, const platform::Screen& screen, std::size_t index) {
    auto server = env_.server ? env_.server : platform::WindowServer::sharedPointer();
    if (!server) return;
    std::shared_ptr<LyricsScene> scene = scene_;
    // A further display gets a new scene, which needs the cover now: updateArt reaches only scenes
    // already in stages_. The main scene has its art from there.
    if (index > 0) {
        scene = makeScene();
        scene->setArt(desktopArt(cover_->art()));
    }
    auto window = server->makeWindow(screen.frame, {platform::StyleMask::borderless, false, "Desktop lyrics"});
    window->setOpaque(false);
    window->setBackgroundColor(platform::Color::clear());
    window->setHasShadow(false);
    window->setIgnoresMouseEvents(true);
    window->setLevel(platform::WindowLevel::aboveDesktop);
    window->setCollectionBehavior(platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::stationary |
                                  platform::CollectionBehavior::ignoresCycle);
    window->setFrame(screen.frame, false);

    // Index 0 keeps the bare name and index 1 gets the suffix "-2", so the names stay distinct.
    const std::string name = index == 0 ? std::string(subscriptionName)
                                        : std::string(subscriptionName) + "-" + std::to_string(index + 1);
    auto host = SceneHostView::make(scene, name, 60, FrameRole::desktop, std::nullopt, env_.scheduler, translator_);
    host->contentInsets = {0.16, 0.14, 0.2, 0.14};
    if (index > 0) {
        // Held weakly because the host holds the scene; a strong handle inside the scene's own
        // callback would keep both alive in a cycle. The main scene keeps the callback set in
        // start.
        std::weak_ptr<SceneHostView> weakHost = host;
        scene->onChange = [weakHost] {
            auto h = weakHost.lock();
            if (h && h->scene->wantsFrames() && h->subscription()) h->subscription()->poke();
        };
    }
    // Recorded before the window is filled and shown, so a lookup by id during those steps finds
    // it.
    stages_[id] = Stage{window, host, scene, screen.frame};

    window->setContentHost(host->contentHost());
    host->layout(screen.frame.size);
    host->moveToWindow(window);
    window->orderFront();
    // During syncDisplays this window is not yet in order_, so lead cannot find it and the first
    // frame is requested here directly.
    if (scene->wantsFrames() && host->subscription()) host->subscription()->poke();
}

void DesktopLyricsController::close(const std::string& id) {
    auto it = stages_.find(id);
    if (it == stages_.end()) return;
    // The stage leaves the map before it is taken apart, so anything called during the teardown no
    // longer finds it. The local copy keeps the window, host and scene alive until the end.
    Stage stage = std::move(it->second);
    stages_.erase(it);
    stage.host->stop();
    // The main scene outlives its window and keeps its callback, through which it still calls
    // evaluate and can bring the words back.
    if (stage.scene != scene_) stage.scene->onChange = nullptr;
    stage.window->orderOut();
    stage.window->setContentHost(nullptr);
    stage.window->close();
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

void DesktopLyricsController::closeAll() {
    // The ids are copied first because close erases from stages_, which would break a loop running
    // over it.
    std::vector<std::string> ids;
    for (const auto& [id, stage] : stages_) ids.push_back(id);
    for (const auto& id : ids) close(id);
    order_.clear();
}

// Does no cover work while desktop lyrics are switched off. The switch is among the observed
// values, so turning it on leads here before evaluate opens windows.
void DesktopLyricsController::updateArt() {
    if (!placement_->desktop()) return;
    const Reading reading = env_.nowPlaying();
    cover_->update(reading.current, reading.artwork, reading.artworkTrack, reading.artworkPending);
    const auto art = desktopArt(cover_->art());
    // Set even with no window open, so the main scene already has the cover when its window
    // appears.
    scene_->setArt(art);
    for (auto& [id, stage] : stages_)
        if (stage.scene != scene_) stage.scene->setArt(art);
}

// Wakes the hosts after an observed change; a scene that wants no frames, or a host without a
// subscription, is left alone.
void DesktopLyricsController::pokeAll() {
    for (auto& [id, stage] : stages_)
        if (stage.scene->wantsFrames() && stage.host->subscription()) stage.host->subscription()->poke();
}

}  // namespace tolvin
