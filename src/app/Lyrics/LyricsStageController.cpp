/*
 * Opens, switches, refreshes and closes the lyrics stage window. perform lets LyricsStagePolicy
 * reduce the current state to the next one, and the difference picks open, switchTo, bringToFront
 * or close. While the stage is open, refresh carries the cover, texts, colours and keep-awake
 * state to the scene, view and keeper, and observe runs it again after each tracked change. close
 * keeps the scene, the surface and, where it can, the hidden window for the next open, until a
 * timer calls releasePicture. The window's delegate reports full-screen changes; while
 * transitioning is set, closes wait and frames are not saved.
 */
#include "app/Lyrics/LyricsStageController.h"

#include <algorithm>
#include <cmath>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/Lock/LockStageHandle.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsScreens.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/LyricsStageView.h"
#include "app/Media/NowPlayingService.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Rendering/ConstellationView.h"
#include "app/Rendering/LyricsRenderer.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/foundation/Logger.h"
#include "platform/graphics/Text.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lyrics/ScriptWord.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using platform::Rect;

namespace {
const platform::Logger& stageLog() {
    static const platform::Logger logger("lyrics-stage");
    return logger;
}
}  // namespace

double LyricsStageController::Entrance::progress(double elapsed) const {
    // The tests are negated so that values that are not numbers land on the finished end: a zero,
    // negative or NaN duration gives 1, and so does a NaN elapsed time. With a duration of 0.2, an
    // elapsed 0.1 enters the curve at 0.5, while 0.2 already gives 1.
    if (!(duration > 0) || !(elapsed < duration)) return 1;
    if (!(elapsed > 0)) return 0;
    // These control points make the curve rise fast and settle slowly.
    return platform::ui::cubicBezierTiming(0.23, 1, 0.32, 1, elapsed / duration);
}

std::shared_ptr<LyricsStageController> LyricsStageController::make(std::shared_ptr<LyricsService> service,
                                                                   std::shared_ptr<FeatureRegistry> features,
                                                                   std::shared_ptr<NowPlayingService> nowPlaying,
                                                                   std::shared_ptr<LockStageHandle> lockStage,
                                                                   Environment environment) {
    // The controller has to be owned by a shared_ptr: its timers, observers and handlers are built
    // on weak_from_this, which is empty for an object that no shared_ptr owns.
    return std::make_shared<LyricsStageController>(Private{}, std::move(service), std::move(features), std::move(nowPlaying),
                                                   std::move(lockStage), std::move(environment));
}

std::shared_ptr<LyricsStageController> LyricsStageController::make(std::shared_ptr<LyricsService> service,
                                                                   std::shared_ptr<FeatureRegistry> features,
                                                                   std::shared_ptr<NowPlayingService> nowPlaying,
                                                                   std::shared_ptr<LockStageHandle> lockStage) {
    return make(std::move(service), std::move(features), std::move(nowPlaying), std::move(lockStage), Environment{});
}

LyricsStageController::LyricsStageController(Private, std::shared_ptr<LyricsService> service,
                                             std::shared_ptr<FeatureRegistry> features,
                                             std::shared_ptr<NowPlayingService> nowPlaying,
                                             std::shared_ptr<LockStageHandle> lockStage, Environment environment)
    : settings_(environment.settings ? environment.settings : &LyricsStageSettings::shared()),
      service_(std::move(service)),
      features_(std::move(features)),
      nowPlaying_(std::move(nowPlaying)),
      lockStage_(std::move(lockStage)),
      hotKey_(environment.hotKey ? environment.hotKey : &LyricsStageHotKey::shared()),
      environment_(std::move(environment)) {
    // Filled in before the keeper is made, since the default keeper takes this clock; refresh and
    // enter later use it without a null check.
    if (!environment_.clock) environment_.clock = platform::currentClock();
    keeper_ = environment_.keeper ? environment_.keeper
                                  : ScreenKeeper::make(ScreenKeeper::lyricsStageReason, platform::PowerAssertions::system(),
                                                       platform::PowerSources::system(), environment_.clock);
    cover_ = environment_.cover ? environment_.cover : CoverPresenter::make();
}

LyricsStageController::~LyricsStageController() {
    // The last owner is gone, so weak_from_this no longer locks and the weak callbacks do nothing.
    // What still runs or shows is ended by hand: timers, the view's host, the window and any kept
    // window. Unlike close, this publishes no state and keeps no picture.
    observation_.cancel();
    if (entranceTimer_) entranceTimer_->invalidate();
    if (releaseTimer_) releaseTimer_->invalidate();
    if (stageView_) {
        stageView_->cancelHideCheck();
        stageView_->host()->stop();
        stageView_->moveToWindow(nullptr);
    }
    if (window_) {
        LyricsStageWindowDelegate::detach(*window_);
        window_->close();
    }
    dropKeptWindow();
    if (scene_) scene_->onChange = nullptr;
}

platform::WindowServer& LyricsStageController::server() const {
    return environment_.server ? *environment_.server : platform::WindowServer::shared();
}

LyricsLookStore& LyricsStageController::looks() const {
    return environment_.looks ? *environment_.looks : LyricsLookStore::shared();
}

bool LyricsStageController::featuresActive() const {
    // Without a registry the stage counts as active; with one, the stage and the lyrics feature
    // must both be on.
    if (!features_) return true;
    return features_->isActive(FeatureCatalog::lyricsStage) && features_->isActive(FeatureCatalog::lyrics);
}

void LyricsStageController::start() {
    if (!featuresActive()) return;
    // The key is registered only if the features are active at this moment. perform asks again at
    // each press, so a key registered earlier does nothing once a feature is off.
    hotKey_->registerKey(platform::weakAction(weak_from_this(), [](LyricsStageController& self) {
        self.perform(LyricsStageAction::toggle());
    }));
}

void LyricsStageController::perform(const LyricsStageAction& action) {
    if (!featuresActive()) return;
    const LyricsStageState current = state_.peek();
    const LyricsStageState next = LyricsStagePolicy::reduce(current, action, settings_->presentation());
    // An open state that reduces to itself is a request for a stage that is already there, so the
    // window just comes forward. Closed staying closed does nothing.
    if (current.isOpen()) {
        if (!next.isOpen())
            close(false);
        else if (next == current)
            bringToFront();
        else
            switchTo(*next.presentation());
    } else if (next.isOpen()) {
        open(*next.presentation());
    }
}

std::optional<platform::Screen> LyricsStageController::targetScreen() const {
    std::optional<platform::Screen> screen =
        environment_.targetScreen ? environment_.targetScreen()
                                  : LyricsScreens::stageScreen(LyricsPlacement::shared().displays(), server());
    // The first screen stands in when no target was chosen, so the result is empty only if the
    // server lists no screens.
    if (!screen && !server().screens().empty()) screen = server().screens().front();
    return screen;
}

Rect LyricsStageController::preferredFrame() const {
    if (auto screen = targetScreen()) return screen->visibleFrame;
    // A fixed frame for a server without screens, so that open has something to work from.
    return Rect(0, 0, 1440, 900);
}

void LyricsStageController::open(LyricsStagePresentation presentation) {
    // Marks this opening. Refreshes that observe posted under an earlier number drop out when they
    // run, so none left from the last stage reaches this one.
    ++generation_;
    // Ends the countdown the last close began, as the kept parts are taken over or dropped below.
    if (releaseTimer_) releaseTimer_->invalidate();
    releaseTimer_.reset();
    const bool kept = keptScene_ != nullptr;
    // The device and the pipelines are made away from the main thread while the window is made.
    // Not at launch: an idle process would hold the device (on a CPU driver about 100 MB and a
    // thread a core) for a stage that may never open.
    if (!kept) {
        // An injected prewarm comes first, then a worker thread if the device is at hand, else a
        // callback for when it arrives. An environment that makes its own renderer and gives no
        // prewarm gets none of these.
        if (environment_.prewarm)
            environment_.prewarm();
        else if (!environment_.scene.makeRenderer && ShaderLibrary::deviceAtHand())
            platform::WorkerPool::shared().async([] { LyricsRenderer::prewarm(); });
        else if (!environment_.scene.makeRenderer)
            // Not on the pool while the driver loads: a pool thread would sit waiting for it, and
            // the song's words are prepared on those threads meanwhile.
            ShaderLibrary::whenDevice([](const std::shared_ptr<platform::gpu::Device>&) { LyricsRenderer::prewarm(); });
    }
    // Moving the scene out leaves keptScene_ null, which is how a later open or releasePicture
    // tells that nothing is kept.
    scene_ = kept ? std::move(keptScene_)
                  : LyricsScene::make(service_, features_, FeatureCatalog::lyricsStage, false, environment_.scene);
    // close cleared this callback on a kept scene, so it is set anew for both kinds.
    scene_->onChange = platform::weakAction(weak_from_this(), &LyricsStageController::refresh);

    // A full-screen stage always starts on the target screen; a window may come back anywhere.
    const Rect preferred = preferredFrame();
    // The policy is offered each screen for a window but just the target for full screen, so a
    // frame saved on another monitor meets no screen of its own there.
    std::vector<Rect> screens;
    if (presentation == LyricsStagePresentation::window)
        for (const auto& s : server().screens()) screens.push_back(s.visibleFrame);
    else
        screens.push_back(preferred);
    const Rect frame = LyricsStagePolicy::windowFrame(settings_->savedFrame(), screens, preferred);

    // A window kept hidden comes back as a window; full screen starts from a new one, as before.
    const bool reused = keptWindow_ && keptView_ && presentation == LyricsStagePresentation::window;
    if (reused) {
        window_ = std::move(keptWindow_);
        if (!(window_->frame() == frame)) window_->setFrame(frame);
    } else {
        // Full screen was asked for, or one of the kept pair is missing. The pair goes, but
        // keptSurface_ is held separately and is handed to the new view below.
        dropKeptWindow();
        using namespace platform::StyleMask;
        window_ = server().makeWindow(frame, {titled | closable | miniaturizable | resizable, false, windowTitle});
        window_->setBackgroundColor(platform::Color::black());
        window_->setMinSize(LyricsStagePolicy::minimumSize);
        window_->setCollectionBehavior(platform::CollectionBehavior::managed |
                                       platform::CollectionBehavior::fullScreenPrimary);
        window_->setAcceptsFirstMouse(true);
    }

    // The drawable size of the kept picture, read before the view moves into the window and may be
    // resized. It stays empty when no surface was kept, and the checks below then do not reuse the
    // picture.
    std::optional<std::pair<std::int32_t, std::int32_t>> keptSize;
    if (reused) {
        // The kept view holds the kept surface.
        stageView_ = std::move(keptView_);
        keptSurface_.reset();
        // A stage closed as its half-scale first frame landed: the kept surface draws at full scale.
        stageView_->host()->surface()->leaveDraftIfShown();
        keptSize = stageView_->host()->surface()->layer()->drawableSize();
    } else {
        LyricsStageView::Environment viewEnvironment;
        viewEnvironment.scheduler = environment_.scheduler;
        viewEnvironment.translator = environment_.translator;
        viewEnvironment.looks = environment_.looks;
        viewEnvironment.clock = environment_.clock;
        viewEnvironment.surface = std::move(keptSurface_);
        viewEnvironment.draftsFirstFrame = environment_.draftsFirstFrame;
        // A surface kept without a reusable window, for instance after a full-screen stage was
        // closed, still brings its picture along.
        if (viewEnvironment.surface) {
            viewEnvironment.surface->leaveDraftIfShown();
            keptSize = viewEnvironment.surface->layer()->drawableSize();
        }
        // The controller owns the view, so the view is given a weak reference back; a strong one
        // would be a cycle and neither would be freed.
        stageView_ = LyricsStageView::make(scene_, weak_from_this(), viewEnvironment);
    }
    delegate_ = std::make_shared<LyricsStageWindowDelegate>(weak_from_this());
    // A kept window lost its handlers in close, so this is needed for a reused window as much as
    // for a new one.
    delegate_->attach(*window_);
    stageView_->moveToWindow(window_);
    // A window closed in the middle of a drag comes back at its size, not held.
    if (reused) stageView_->takeWindowSize();
    // A kept scene draws its first frame in the new window even where nothing has changed.
    if (kept) scene_->invalidate();
    // The kept picture shows at once while that frame is drawn, unless it is not this song's
    // words, this look or this size: then the window stays black until the new frame lands.
    const auto keptLook = std::exchange(keptLook_, std::nullopt);
    // All the conditions have to hold together: a picture kept at 1440 by 900 is hidden when the
    // drawable is now 1600 by 900, even if song and look are unchanged.
    if (kept && !(keptSize && stageView_->host()->surface()->layer()->drawableSize() == *keptSize &&
                  keptLook == scene_->look() && showsCurrentWords(*scene_)))
        stageView_->host()->hidePictureUntilNextFrame();
    // Set ahead of applyLevel and refresh, which read the state to decide on floating, on keeping
    // awake and on the presentation handed to the view.
    state_.set(LyricsStageState::open(presentation));

    // The lock state is not among the values observe tracks, so its changes come in by
    // notification; refresh then stops or resumes keeping the screen awake.
    lockObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        LockStageHandle::lockStateDidChange, {},
        platform::weakAction(weak_from_this(), [](LyricsStageController& self, const platform::Notification&) { self.refresh(); }));

    applyLevel();
    refresh();
    observe(generation_);
    // The kept targets fit a window of the kept picture's size: with the cover and texts current,
    // that frame starts on the device now, while the window is shown and painted, rather than at
    // the frame clock's first tick after. A window about to go full screen changes size first,
    // and a frame of the old size would only hold up the new one's.
    if (kept && presentation == LyricsStagePresentation::window && keptSize &&
        stageView_->host()->surface()->layer()->drawableSize() == *keptSize)
        stageView_->host()->drawNow();

    const bool enters = presentation == LyricsStagePresentation::window && entrance;
    // Made transparent before it is ordered front, or the window would flash at full opacity
    // before enter begins the fade.
    if (enters) window_->setAlphaValue(0);
    bringToFront();
    if (presentation == LyricsStagePresentation::fullScreen)
        window_->toggleFullScreen();
    else if (enters)
        enter();
    showChromeForAMoment();
}

void LyricsStageController::bringToFront() {
    if (!window_) return;
    server().activate();
    window_->makeKeyAndOrderFront();
    window_->orderFrontRegardless();
}

void LyricsStageController::showChromeForAMoment() {
    if (stageView_) stageView_->activity();
}

void LyricsStageController::close(bool windowClosing) {
    // In the middle of a full-screen change the request is only noted, and fullScreenTransition
    // calls close again once the change has ended. A window already closing cannot wait.
    if (transitioning && !windowClosing) {
        closeAfterTransition_ = true;
        return;
    }
    // The new number voids refreshes already posted, and cancelling the observation below stops
    // further ones.
    ++generation_;
    cover_->reset();
    observation_.cancel();
    lockObserver_.reset();
    // Runs while the window and view are still set, so that a stage closed halfway through its
    // entrance is kept at alpha 1 and scale 1.
    endEntrance();
    if (stageView_) {
        stageView_->cancelHideCheck();
        stageView_->host()->stop();
    }
    // A window (not full screen, not being closed by its manager) is kept hidden with the
    // picture, still holding its view.
    const bool keepsWindow = window_ && stageView_ && scene_ && !windowClosing && !window_->isFullScreen() &&
                             !window_->isChangingFullScreen();
    if (window_) {
        if (!window_->isFullScreen()) saveFrame();
        // The handlers go before orderOut and close, so that neither can call back into a stage
        // that is being taken apart.
        LyricsStageWindowDelegate::detach(*window_);
        if (stageView_ && !keepsWindow) stageView_->moveToWindow(nullptr);
        window_->orderOut();
        // A window its manager is closing is not closed a second time, and a kept one is merely
        // ordered out.
        if (!windowClosing && !keepsWindow) window_->close();
    }
    // Reads scene_ and stageView_, so it has to come before they are reset.
    keepPicture();
    if (keepsWindow) {
        // Overwriting the pointers alone would not close an older kept window, so any earlier pair
        // is dropped first. window_ and stageView_ are not touched by this.
        dropKeptWindow();
        keptWindow_ = window_;
        keptView_ = stageView_;
    }
    window_.reset();
    stageView_.reset();
    delegate_.reset();
    // The scene lives on in keptScene_; without this its changes would go on calling a controller
    // that has no stage.
    if (scene_) scene_->onChange = nullptr;
    scene_.reset();
    closeAfterTransition_ = false;
    // Published once the stage's members are empty, so that whoever reacts to it finds no
    // half-closed stage.
    state_.set(LyricsStageState::closed());
    // refresh returns early without a view and would no longer update the keeper, so its hold is
    // let go here.
    keeper_->release();
}

bool LyricsStageController::showsCurrentWords(const LyricsScene& scene) {
    const auto in = scene.input(scene.mediaNow());
    const auto& prepared = scene.prepared();
    const auto& drawn = scene.drawnWordsKey();
    // The song's key alone is not enough. The words last drawn and the words prepared must both
    // carry it, and the prepared ones must come from the same lyrics, so new lyrics under an
    // unchanged key count as different. Anything missing gives false.
    return in && prepared && drawn && *drawn == in->key && prepared->key == in->key &&
           prepared->lyrics == in->lyricsIdentity;
}

void LyricsStageController::keepPicture() {
    if (!scene_) return;
    // Copied, not moved, because close still has to clear the scene's callback after this returns.
    keptScene_ = scene_;
    keptLook_ = scene_->look();
    keptSurface_ = stageView_ ? stageView_->host()->surface() : nullptr;
    // Each close starts the full keeping time anew, with one timer at most.
    if (releaseTimer_) releaseTimer_->invalidate();
    releaseTimer_ = platform::RunLoop::main().addTimer(
        keepsPictureFor, false, platform::weakAction(weak_from_this(), &LyricsStageController::releasePicture));
}

void LyricsStageController::dropKeptWindow() {
    // The view leaves its window before the window closes, the same order as in the destructor.
    // With nothing kept this does nothing, so callers need not check.
    if (keptView_) keptView_->moveToWindow(nullptr);
    if (keptWindow_) keptWindow_->close();
    keptView_.reset();
    keptWindow_.reset();
}

void LyricsStageController::releasePicture() {
    if (releaseTimer_) releaseTimer_->invalidate();
    releaseTimer_.reset();
    dropKeptWindow();
    // Noted before the resets, because the costly clean-up below is worth doing only if a picture
    // was really held.
    const bool held = keptScene_ || keptSurface_;
    // The scene and surface go before the shared pipelines are asked for, since a renderer still
    // alive through them would count as a user.
    keptScene_.reset();
    keptSurface_.reset();
    keptLook_.reset();
    // With no other lyrics drawing, the shared pipelines let the device go with the picture.
    if (held) {
        // The pipelines are released by the call inside these arguments, so taking out the log
        // line would take out the release as well.
        stageLog().debug("kept picture let go; the shared lyrics pipelines ",
                         LyricsRenderer::releaseSharedWhenUnused() ? "went" : "go with the last renderer, or stay while being built");
        // The song's atlases at the stage's sizes are the largest the share keeps; a scene still
        // showing holds its own.
        LyricsAtlasShare::forgetAll();
    }
#if defined(__GLIBC__)
    // The picture's buffers, the scene's words and the renderer's targets leave many free pages
    // behind in the allocator: hand them back, or the closed stage's memory stays with us.
    if (held) malloc_trim(0);
#endif
    // The words' atlases were the last text drawn; the next comes back from the page cache.
    if (held) platform::releaseTextPages();
}

void LyricsStageController::stop() {
    if (window_) {
        // Quitting waits for no window manager: a transition under way ends here.
        transitioning = false;
        close(false);
    }
    // close has just kept the picture and started its countdown; this lets both go at once. It
    // also clears what an earlier close kept when no window is open.
    releasePicture();
}

void LyricsStageController::windowWillClose() {
    if (!window_) return;
    transitioning = false;
    // Our window is not closing by itself here: the close goes on as a request would.
    close(false);
}

void LyricsStageController::switchTo(LyricsStagePresentation presentation) {
    // A switch asked for during a full-screen change is dropped, unlike a close, which is
    // remembered.
    if (!window_ || transitioning || window_->isChangingFullScreen()) return;
    const bool wantsFullScreen = presentation == LyricsStagePresentation::fullScreen;
    // Compares with the window itself, not with the published state, so a window already in the
    // wanted mode is not toggled out of it.
    if (wantsFullScreen != window_->isFullScreen()) {
        // The windowed frame has to be saved before the toggle, as saveFrame refuses once the
        // window is full screen or changing.
        if (!window_->isFullScreen()) saveFrame();
        window_->toggleFullScreen();
    }
    // A window manager that answers at once may have closed the stage meanwhile.
    if (!window_) return;
    // Set without waiting for the change to finish. fullScreenTransition later sets the state from
    // the window's real mode, which also puts it right when the change fails.
    state_.set(LyricsStageState::open(presentation));
    applyLevel();
    // The mode button shows where the next click leads.
    refresh();
    showChromeForAMoment();
}

void LyricsStageController::applyLevel() {
    if (!window_) return;
    // The window is asked as well as the state because the two can differ during a change: on
    // leaving full screen the state says window at once, but floating waits until the window has
    // left and fullScreenTransition calls this again.
    const bool floating = state_.peek() == LyricsStageState::open(LyricsStagePresentation::window) &&
                          settings_->keepOnTop() && !window_->isFullScreen();
    // refresh comes through here each time, so the window is touched only on a difference.
    if (window_->keepsOnTop() != floating) window_->setKeepsOnTop(floating);
}

std::optional<PlaybackSnapshot> LyricsStageController::shownSnapshot() const {
    // Caption and cover panel take the snapshot by way of the cover presenter, which also supplies
    // the art, while the placeholder and the pause time below read the player directly.
    return cover_->snapshot(nowPlaying_ ? nowPlaying_->currentProperty().peek() : std::nullopt);
}

void LyricsStageController::refresh() {
    // Callbacks can still arrive when no stage is up; they end here. Otherwise the cover is
    // updated first, since the scene's art, the palette and the panel are all taken from it.
    if (!stageView_) return;
    if (nowPlaying_)
        cover_->update(nowPlaying_->currentProperty().peek(), nowPlaying_->artwork(), nowPlaying_->artworkTrack(),
                       nowPlaying_->artworkPending());
    if (scene_) {
        const LockArtRef art = cover_->art();
        scene_->setArt(art ? std::optional<LockArt>(*art) : std::nullopt);
        // setArt may call back into refresh through the scene's onChange; that one did the rest.
        if (!stageView_) return;
    }

    const auto& current = nowPlaying_ ? nowPlaying_->currentProperty().peek() : std::optional<PlaybackSnapshot>();
    // pausedSince_ marks the step from playing to not playing and is set once: playing at one
    // refresh and paused at the next, at time 100, gives 100, and a refresh at 130 leaves it so
    // because wasPlaying_ is false by then. Playing again empties it. A song not seen playing here
    // sets no time.
    const bool playing = current && current->isPlaying();
    if (playing)
        pausedSince_.reset();
    else if (wasPlaying_ && !pausedSince_)
        pausedSince_ = environment_.clock->now();
    wasPlaying_ = playing;

    const bool locked = lockStage_ && lockStage_->isLocked();
    // Behind a locked screen the stage does not count as shown, even though its state stays open.
    const bool onStage = state_.peek().isOpen() && settings_->keepAwake() && !locked;
    keeper_->update(onStage, playing, pausedSince_);
    applyLevel();

    stageView_->update(caption(), placeholder(), palette(), looks().untrackedSettings().style(),
                       state_.peek().presentation().value_or(LyricsStagePresentation::window));
    stageView_->update(coverPanel());
    pokeFrames();
}

void LyricsStageController::pokeFrames() {
    // Wakes the frame clock only for a scene that wants frames, so an idle stage is not set
    // drawing by a mere refresh.
    if (!stageView_ || !scene_ || !scene_->wantsFrames()) return;
    if (const auto& subscription = stageView_->host()->subscription()) subscription->poke();
}

void LyricsStageController::observe(std::uint64_t generation) {
    // One round of tracking reports one change; the posted block then refreshes and calls observe
    // again for the next. The old round is cancelled first, so that two never run side by side.
    observation_.cancel();
    std::weak_ptr<LyricsStageController> weak = weak_from_this();
    platform::withObservationTracking(
        [this] {
            // The values are thrown away: reading them is what registers them. Whatever refresh
            // comes to depend on has to be read here too, or have its own trigger as the lock
            // state has.
            if (nowPlaying_) {
                (void)nowPlaying_->artwork();
                (void)nowPlaying_->artworkTrack();
                (void)nowPlaying_->artworkPending();
                (void)nowPlaying_->current();
            }
            (void)cover_->generation();
            if (service_) (void)service_->state.get();
            (void)settings_->keepOnTop();
            (void)settings_->keepAwake();
            (void)looks().settings();
        },
        [weak, generation] {
            // Refreshed on the next turn, away from whoever is changing the value.
            platform::RunLoop::main().post([weak, generation] {
                // By this turn the controller may be gone, or the stage closed or opened anew.
                // Either way the chain ends here, and a new stage runs its own.
                auto self = weak.lock();
                if (!self || self->generation_ != generation) return;
                self->refresh();
                // Tracking resumes after the refresh, so changes that refresh itself makes, such
                // as to the cover, do not set off another round.
                self->observe(generation);
            });
        },
        &observation_);
}

// --- Texts and colours ------------------------------------------------------------------------

std::string LyricsStageController::caption() const {
    const auto snapshot = shownSnapshot();
    return snapshot ? snapshot->caption() : "";
}

namespace {
bool showsWords(const LyricsScene& scene) {
    // Placeholder and cover panel both ask this, so they agree on whether words are on the stage.
    // Lyrics that exist but that WordStage does not support count as no words.
    if (!scene.featureActive()) return false;
    const auto in = scene.input(scene.mediaNow());
    return in && in->lyrics && WordStage::supports(*in->lyrics);
}
}  // namespace

std::optional<std::string> LyricsStageController::placeholder() const {
    if (!scene_) return std::nullopt;
    // No placeholder means that the words themselves are shown.
    if (showsWords(*scene_)) return std::nullopt;
    const auto& current = nowPlaying_ ? nowPlaying_->currentProperty().peek() : std::optional<PlaybackSnapshot>();
    // Asked before the lookup state, so an empty player is named as such whatever the service last
    // published.
    if (!current || !current->track) return std::string("Nothing playing");
    using Kind = LyricsService::State::Kind;
    // Without a service the kind is idle. That shares the default text with failed and empty
    // lookups, and with synced lyrics the stage cannot show.
    switch (service_ ? service_->state.peek().kind : Kind::idle) {
        case Kind::loading: return std::string("Looking for lyrics\u2026");
        case Kind::instrumental: return std::string("Instrumental");
        default: return std::string("No synced lyrics for this song");
    }
}

CoverPalette LyricsStageController::palette() const {
    const CoverPalette single = CoverPalette({PaletteColor::black}, std::nullopt, 0);
    if (!scene_) return single;
    // The cover backdrop draws on the art's samples and turns neutral while there is no art.
    // Backdrops other than cover and white are plain black, as is a stage without a scene.
    switch (looks().untrackedSettings().backdrop()) {
        case LyricsBackdrop::cover: {
            const LockArtRef art = cover_->art();
            if (!art) return CoverPalette::neutral();
            return CoverPalette(art->samples, art->clockSamples, 0.25);
        }
        case LyricsBackdrop::white: return CoverPalette({PaletteColor::white}, std::nullopt, 0);
        default: return single;
    }
}

std::optional<SplitCoverPanel> LyricsStageController::coverPanel() const {
    if (looks().untrackedSettings().style() != LyricsStyle::split || !scene_) return std::nullopt;
    // The panel belongs beside the words, so a stage showing a placeholder has none.
    if (!showsWords(*scene_) || placeholder()) return std::nullopt;
    const LockArtRef art = cover_->art();
    const auto snapshot = shownSnapshot();
    SplitCoverPanel panel;
    // A missing cover does not suppress the panel: the art is null and title and artist are still
    // filled in. Without a track those two stay as the panel's defaults.
    panel.art = art ? art->sharp : nullptr;
    if (snapshot && snapshot->track) {
        panel.title = snapshot->track->title;
        panel.artist = snapshot->track->artist;
    }
    panel.snapshot = snapshot;
    panel.text = panelText(art.get(), scene_->look());
    return panel;
}

// --- Window callbacks ---------------------------------------------------------------------------

void LyricsStageController::saveFrame() {
    // Only a settled window's frame is worth keeping. One taken in full screen or on the way there
    // would replace the size the window should come back to.
    if (!window_ || window_->isFullScreen() || transitioning) return;
    settings_->saveFrame(window_->frame());
}

void LyricsStageController::fullScreenTransition(bool began) {
    transitioning = began;
    // The start of a change only raises the flag; everything below needs the window's final mode.
    if (began || !window_) return;
    // The window manager's own full-screen keys end here too: the state follows the window.
    state_.set(LyricsStageState::open(window_->isFullScreen() ? LyricsStagePresentation::fullScreen
                                                               : LyricsStagePresentation::window));
    applyLevel();
    // The flag was lowered above, so this close goes through instead of being noted once more.
    // Nothing is refreshed for a stage that is going away.
    if (closeAfterTransition_) {
        close(false);
        return;
    }
    // Taken after the change, when the window has its final size, and before refresh works with
    // the view.
    if (stageView_) stageView_->takeWindowSize();
    refresh();
}

void LyricsStageController::visibilityChanged() { pokeFrames(); }

// --- The entrance -----------------------------------------------------------------------------

void LyricsStageController::enter() {
    if (!window_ || !stageView_) return;
    const bool reduce = environment_.reduceMotion ? environment_.reduceMotion() : platform::ui::systemReducesMotion();
    entranceMotion_ = Entrance::of(reduce);
    // Measured in uptime, so setting the system clock during the fade cannot make it jump.
    entranceStart_ = environment_.clock->uptime();
    // The starting values are set by hand, because the timer's first tick comes only a sixtieth of
    // a second later.
    window_->setAlphaValue(0);
    if (entranceMotion_.scales) stageView_->setEntranceScale(Entrance::scaleFrom);
    // Each tick works from the time elapsed, not from a count of ticks, so late ticks skip ahead
    // and do not lengthen the entrance. At or past the duration endEntrance sets the exact final
    // values; a duration of zero ends at the first tick.
    entranceTimer_ = platform::RunLoop::main().addTimer(
        1.0 / 60, true, platform::weakAction(weak_from_this(), [](LyricsStageController& self) {
            if (!self.window_ || !self.stageView_) return self.endEntrance();
            const double elapsed = self.environment_.clock->uptime() - self.entranceStart_;
            self.window_->setAlphaValue(self.entranceMotion_.alpha(elapsed));
            self.stageView_->setEntranceScale(self.entranceMotion_.scale(elapsed));
            if (elapsed >= self.entranceMotion_.duration) self.endEntrance();
        }));
}

void LyricsStageController::endEntrance() {
    // The timer doubles as the sign of a running entrance, so the call from close changes nothing
    // once the entrance is over.
    if (!entranceTimer_) return;
    entranceTimer_->invalidate();
    entranceTimer_.reset();
    if (window_) window_->setAlphaValue(1);
    if (stageView_) stageView_->setEntranceScale(1);
}

// --- The window's delegate ----------------------------------------------------------------------

void LyricsStageWindowDelegate::attach(platform::Window& window) {
    // The handlers capture this weak pointer rather than the delegate, and build a short-lived
    // delegate for each event. They therefore stay valid after the delegate is gone and do not
    // keep the controller alive.
    std::weak_ptr<LyricsStageController> weak = controller;
    window.setFrameHandler([weak] { LyricsStageWindowDelegate(weak).windowDidMove(); });
    window.setFullScreenHandler([weak](platform::FullScreenTransition t) {
        LyricsStageWindowDelegate d(weak);
        using T = platform::FullScreenTransition;
        // The will steps raise transitioning, and the did steps lower it. The failures have to
        // lower it too, or a close noted meanwhile would wait for ever and no frame would be saved
        // again.
        switch (t) {
            case T::willEnter: d.windowWillEnterFullScreen(); break;
            case T::didEnter: d.windowDidEnterFullScreen(); break;
            case T::didFailToEnter: d.windowDidFailToEnterFullScreen(); break;
            case T::willExit: d.windowWillExitFullScreen(); break;
            case T::didExit: d.windowDidExitFullScreen(); break;
            case T::didFailToExit: d.windowDidFailToExitFullScreen(); break;
        }
    });
    window.setOcclusionHandler([weak] { LyricsStageWindowDelegate(weak).windowDidChangeOcclusionState(); });
}

void LyricsStageWindowDelegate::detach(platform::Window& window) {
    window.setFrameHandler(nullptr);
    window.setFullScreenHandler(nullptr);
    window.setOcclusionHandler(nullptr);
}

void LyricsStageWindowDelegate::windowWillClose() {
    if (auto c = controller.lock()) c->windowWillClose();
}

void LyricsStageWindowDelegate::windowDidMove() {
    // The strong reference is held through both calls, so the controller cannot go away between
    // them.
    auto c = controller.lock();
    if (!c) return;
    // X11 tells moves and resizes alike, and no end of a live resize: each new frame is saved.
    c->saveFrame();
    // Runs during a full-screen change too: saveFrame then returns without saving, but the view
    // still follows the window.
    if (c->stageView()) c->stageView()->windowFrameChanged();
}

void LyricsStageWindowDelegate::windowWillEnterFullScreen() {
    auto c = controller.lock();
    if (!c) return;
    // Comes before the flag is raised, since saveFrame does nothing while transitioning is set.
    // This is the last chance to save the windowed frame.
    c->saveFrame();
    c->transitioning = true;
}

void LyricsStageWindowDelegate::windowDidEnterFullScreen() {
    if (auto c = controller.lock()) c->fullScreenTransition(false);
}

void LyricsStageWindowDelegate::windowDidFailToEnterFullScreen() {
    // A failed change ends like a finished one, as the controller reads the resulting mode from
    // the window.
    if (auto c = controller.lock()) c->fullScreenTransition(false);
}

void LyricsStageWindowDelegate::windowWillExitFullScreen() {
    // No frame is saved here: the window is still full screen, and the one saved on entering
    // stays.
    if (auto c = controller.lock()) c->transitioning = true;
}

void LyricsStageWindowDelegate::windowDidExitFullScreen() {
    if (auto c = controller.lock()) c->fullScreenTransition(false);
}

void LyricsStageWindowDelegate::windowDidFailToExitFullScreen() {
    if (auto c = controller.lock()) c->fullScreenTransition(false);
}

void LyricsStageWindowDelegate::windowDidChangeOcclusionState() {
    if (auto c = controller.lock()) c->visibilityChanged();
}

}  // namespace tolvin
