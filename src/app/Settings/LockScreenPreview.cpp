/*
 * Runs a live, scaled-down lock screen inside the settings window. The stage half holds the model
 * and a lyrics scene per source (the song playing now or a sample), and feeds them. The engine
 * half decides when the preview is showing, builds the stage after the current commit, watches
 * playback and settings, and draws through a frame subscription. update() is the meeting point:
 * hidden means pause, showing means build or catch up, then observe and subscribe. Watches carry a
 * generation number, so raising the counter retires those already queued. Engine work belongs on
 * the main thread.
 */
#include "app/Settings/LockScreenPreview.h"

#include <algorithm>
#include <cmath>

#include "app/LockStage/LockSettings.h"
#include "app/LockStage/LockStageModel.h"
#include "app/LockStage/LockStageView.h"
#include "app/Lock/CoverPresenter.h"
#include "app/App/AfterCommit.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Media/NowPlayingService.h"
#include "app/Rendering/LyricsRenderer.h"
#include "app/Headphones/HeadphoneModelView.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/SettingsKit/SettingsWindowNames.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockLayout.h"
#include "core/Lyrics/ScriptWord.h"
#include "platform/foundation/TestEvents.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Kit.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowNotifications.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using namespace platform::ui;

// Takes the first screen the window server lists. With no server or no screens the default display
// is returned, so the preview can still be laid out.
LockPreviewDisplay LockPreviewDisplay::main() {
    LockPreviewDisplay display;
    auto server = platform::WindowServer::sharedPointer();
    if (!server || server->screens().empty()) return display;
    const auto& screen = server->screens().front();
    display.size = LockPreview::usable(screen.frame.size);
    // The finite check has to come before the maximum: std::max with NaN as its first argument
    // returns NaN, which would spoil the layout. An inset of NaN becomes 0 here and is then raised
    // to the minimum.
    const double inset = std::isfinite(screen.safeAreaTopInset) ? screen.safeAreaTopInset : 0;
    display.topInset = std::max(inset, LockPreview::minimumTopInset);
    return display;
}

std::string lockPreviewCaption(bool hasTrack) {
    return hasTrack ? "Your lock screen with the song playing now." : "A sample song. Play music to see your own.";
}

// Drawn on the first call and kept for the life of the process, so later calls return the same
// image without painting again.
platform::ImageRef LockPreviewStage::sampleCover() {
    static const platform::ImageRef cover = [] {
        platform::Canvas canvas(512, 512, 1);
        std::vector<platform::Color> colours;
        for (const auto& c : LockPreview::sampleCoverColours) colours.push_back(platform::Color{c[0], c[1], c[2]});
        canvas.fillRect({0, 0, 512, 512}, platform::LinearGradient{platform::Gradient::evenly(colours), {0, 0}, {512, 512}});
        // The highlight sits at (368.64, 358.4) from the bottom left: 153.6 from the top.
        canvas.fillRect({0, 0, 512, 512}, platform::RadialGradient{platform::Gradient({{platform::Color{1, 0.95, 0.88, 0.35}, 0},
                                                                                      {platform::Color{1, 1, 1, 0}, 1}}),
                                                                   {368.64, 512 - 358.4}, 0, 230.4});
        // If the canvas yields no image, a clear one of the same size takes its place.
        auto image = canvas.makeImage();
        return image ? image : platform::Image::filled(512, 512, platform::Color::clear());
    }();
    return cover;
}

LockPreviewStage::LockPreviewStage(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory, LockSettings& settings)
    : nowPlaying_(std::move(nowPlaying)), sceneFactory_(std::move(sceneFactory)), settings_(settings) {}

// A missing service counts as having no track, the same as a service with nothing playing.
LockPreview::Source LockPreviewStage::wantedSource() const {
    const auto& current = nowPlaying_ ? nowPlaying_->current() : std::optional<PlaybackSnapshot>();
    return LockPreview::source(current && current->track);
}

// Scenes are kept per source, so going from the sample to a song and back reuses the first scene.
// release() leaves them in the map; forgetScenes() empties it. A null result from the factory is
// not treated as cached, and the next call asks again.
std::shared_ptr<LyricsScene> LockPreviewStage::scene(LockPreview::Source source) {
    auto& cached = scenes_[source];
    if (cached) return cached;
    const bool sample = source == LockPreview::Source::sample;
    cached = sceneFactory_ ? sceneFactory_(sample) : LyricsScene::make(nullptr, nullptr, FeatureCatalog::lockLyrics, true);
    return cached;
}

// The old stage is released first, so its scene lets go of the old flow and background. The model
// and source must be set before feed(), which returns early without them, and the flow is
// refreshed last, once the snapshot and scene are in place.
void LockPreviewStage::build(LockPreview::Source source) {
    release();
    model_ = std::make_shared<LockStageModel>(settings_, true);
    source_ = source;
    shownStart_ = settings_.flowStart();
    ++builds_;
    feed();
    model_->lyricsScene = scene(source);
    model_->refreshFlow();
}

// Copies the song and cover into the model. It does nothing until build() has set both the model
// and the source.
void LockPreviewStage::feed() {
    if (!model_ || !source_) return;
    if (*source_ == LockPreview::Source::sample) {
        // The sample snapshot is stamped with the current time, so it is set just once per model.
        // Setting it on each update would restart the sample song whenever a setting changed.
        const auto& held = model_->snapshot.peek();
        if (!held || !held->track || held->track->id != LockPreview::sampleTrack().id)
            model_->snapshot.set(LockPreview::sampleSnapshot(platform::currentClock()->now(), 48));
        model_->cover->update(model_->snapshot.peek(), sampleCover(), LockPreview::sampleTrack().id, false);
    } else {
        // The service is used without a check here, so a missing service has to map to the sample
        // source.
        const auto& current = nowPlaying_->current();
        model_->snapshot.set(current);
        model_->cover->update(current, nowPlaying_->artwork(), nowPlaying_->artworkTrack(), nowPlaying_->artworkPending());
    }
}

// A missing model or a changed source means a fresh build, which reads the settings itself, so the
// rest is skipped.
void LockPreviewStage::update(bool animated) {
    const auto wanted = wantedSource();
    if (!model_ || source_ != wanted) {
        build(wanted);
        return;
    }
    feed();
    const LockFlowStep start = settings_.flowStart();
    // The step moves when the setting differs from the one last shown. After card, a setting of
    // lyrics shows the lyrics once; a later change of background leaves the step as it is.
    if (shownStart_ != start) {
        shownStart_ = start;
        model_->show(start, animated);
    }
    model_->refreshFlow();
    if (model_->lyricsScene) model_->lyricsScene->setStageBackground(model_->background());
}

// Goes through each cached scene, including the one not on the stage, because others may still
// hold a scene after the map drops it. Clearing its callback stops it calling into the preview.
void LockPreviewStage::forgetScenes() {
    release();
    for (auto& [source, scene] : scenes_) {
        if (!scene) continue;
        scene->onChange = nullptr;
        scene->sharedFlow.reset();
        scene->setStageBackground(std::nullopt);
    }
    scenes_.clear();
}

// The scene stays in the cache after its model goes, so the flow and background lent to it are
// taken back first. Clearing the source makes the next update() build again.
void LockPreviewStage::release() {
    if (model_ && model_->lyricsScene) {
        model_->lyricsScene->sharedFlow.reset();
        model_->lyricsScene->setStageBackground(std::nullopt);
    }
    model_.reset();
    source_.reset();
    shownStart_.reset();
}

// ---- the engine ---------------------------------------------------------------------------------

std::shared_ptr<LockPreviewView> LockPreviewView::make(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory,
                                                       LockPreviewDisplay display, LockSettings& settings, Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    // The engine has to be owned by a shared pointer, as its callbacks rely on weak_from_this()
    // and moveToWindow() on shared_from_this().
    return std::make_shared<LockPreviewView>(Private{}, std::move(nowPlaying), std::move(sceneFactory), display, settings,
                                             std::move(environment));
}

LockPreviewView::LockPreviewView(Private, std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory,
                                 LockPreviewDisplay display, LockSettings& settings, Environment environment)
    : nowPlaying_(nowPlaying),
      settings_(settings),
      env_(std::move(environment)),
      stage_(std::move(nowPlaying), std::move(sceneFactory), settings),
      display_(display) {}

LockPreviewView::~LockPreviewView() {
    if (subscription_) scheduler().remove(subscription_);
}

FrameScheduler& LockPreviewView::scheduler() const { return env_.scheduler ? *env_.scheduler : FrameScheduler::shared(); }

bool LockPreviewView::reduceMotion() const {
    return env_.reduceMotion ? env_.reduceMotion() : platform::ui::systemReducesMotion();
}

// A real window is judged by its own state, and the navigator's window flag is asked just when
// there is none. The settings page must then be the lock screen page, unless there is no navigator
// to ask. A miniaturised window therefore counts as hidden even on the right page.
bool LockPreviewView::isShowing() const {
    if (!inWindow_) return false;
    const auto window = window_.lock();
    if (window) {
        if (!window->isVisible() || !window->occlusionVisible() || window->isMiniaturized()) return false;
    } else if (env_.navigator && !env_.navigator->windowShown.peek()) {
        return false;
    }
    return !env_.navigator || env_.navigator->isShowing(SettingsPage::lockScreen);
}

// Enters, changes or leaves a window. Observers of the earlier window are dropped first, so its
// notifications no longer reach the engine.
void LockPreviewView::moveToWindow(std::shared_ptr<platform::Window> window) {
    VANTOR_CHECK_MAIN_THREAD();
    windowObservers_.clear();
    window_ = window;
    // Without a window of its own (a render, or a host that gives none), the navigator's window
    // flag stands for the window.
    const bool joins = window || env_.navigator;
    // With neither a window nor a navigator nothing can say whether the preview shows, so this is
    // handled as leaving: the navigator watch is retired and the stage is taken down.
    if (!joins) {
        inWindow_ = false;
        ++navigatorWatch_;
        tearDown();
        return;
    }
    inWindow_ = true;
    // The flag keeps the engine from being added again when it moves to another window.
    if (!registered_) SettingsPageVisibility::add(shared_from_this());
    registered_ = true;
    std::weak_ptr<LockPreviewView> weak = weak_from_this();
    auto& centre = platform::NotificationCenter::defaultCenter();
    windowObservers_.push_back(centre.addObserver(platform::screenParametersDidChangeNotification, {},
                                                  [weak](const platform::Notification&) {
                                                      if (auto self = weak.lock()) self->setDisplay(LockPreviewDisplay::main());
                                                  }));
    // Raising the number before arming ends any earlier chain of navigator watches, so a second
    // move does not leave two running side by side.
    ++navigatorWatch_;
    watchNavigator(navigatorWatch_);
    if (window) {
        windowObservers_.push_back(centre.addObserver(
            platform::windowDidChangeOcclusionStateNotification, {},
            [weak](const platform::Notification&) {
                if (auto self = weak.lock()) self->update();
            },
            window.get()));
        // A frame change may have taken the window to another screen.
        windowObservers_.push_back(centre.addObserver(
            platform::windowDidChangeFrameNotification, {},
            [weak](const platform::Notification&) {
                auto self = weak.lock();
                if (!self || !self->subscription_) return;
                const auto screen = self->screen();
                // Frame changes also arrive for plain moves and resizes, so the display number is
                // compared first. Going from display 1 to display 2 subscribes again; a move
                // within display 1 does nothing.
                const auto display = screen ? screen->displayNumber : std::nullopt;
                if (display != self->subscribedDisplay_) self->resubscribe();
            },
            window.get()));
    }
    update();
}

// The navigator's page and window flag: an update after each change, while in a window.
void LockPreviewView::watchNavigator(int tag) {
    auto nav = env_.navigator;
    if (!nav) return;
    std::weak_ptr<LockPreviewView> weak = weak_from_this();
    // A watch covers one change, so the handler arms the next one itself. The two reads matter for
    // being tracked, not for their values.
    platform::withObservationTracking(
        [nav] {
            (void)nav->windowShown.get();
            (void)nav->isShowing(SettingsPage::lockScreen);
        },
        [weak, tag] {
            platform::mainQueue().async([weak, tag] {
                auto self = weak.lock();
                // A move or stop() between the change and this queued block alters the number or
                // clears inWindow_. Returning here skips the re-arm, which ends the chain.
                if (!self || self->navigatorWatch_ != tag || !self->inWindow_) return;
                self->update();
                self->watchNavigator(tag);
            });
        });
}

// Reading hosted_ ties the component being built to it. reroot() raises it after a display change,
// and that brings the card back here for the new size.
LockPreviewDisplay LockPreviewView::shownDisplay() const {
    (void)hosted_.get();
    return display_;
}

// Brings the engine in line with whether it is showing. It may be called at any time on the main
// thread and repeated calls do no harm, since observing and subscribing return early when already
// under way.
void LockPreviewView::update() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!isShowing()) {
        pause();
        return;
    }
    // sync() goes first, as it may replace the stage after a change of source made while the
    // watches were off.
    if (stage_.model()) {
        sync();
        observe();
        subscribe();
        return;
    }
    // Several updates before the commit ends share one build.
    if (buildPending_) return;
    buildPending_ = true;
    // Built after the commit under way, never inside a layout pass.
    AfterCommit::run(platform::weakAction(weak_from_this(), [](LockPreviewView& self) {
        // Cleared before the checks, so a build that is turned down does not block the next one.
        // The page may have been hidden, or a stage built, since this was queued.
        self.buildPending_ = false;
        if (!self.isShowing() || self.stage_.model()) return;
        self.build();
        self.observe();
        self.subscribe();
    }));
}

void LockPreviewView::build() {
    // Rebuilds keep the observer already registered; tearDown() clears the list, and the next
    // build registers it again.
    if (appObservers_.empty()) {
        // Reduce motion changes how the stage moves: it is recreated in place.
        appObservers_.push_back(platform::ui::observeSystemReducesMotion(platform::weakAction(weak_from_this(), [](LockPreviewView& self) {
            self.reroot();
        })));
    }
    stage_.update(false);
    const auto& model = stage_.model();
    if (!model) return;
    // A wallpaper already in the cache goes in before the first frame, and loadWallpaperIfNeeded()
    // below then has nothing to fetch.
    if (auto screen = this->screen())
        if (auto cached = StageWallpaper::cached(StageWallpaper::of(*screen))) model->setWallpaper(*cached);
    std::weak_ptr<LockPreviewView> weak = weak_from_this();
    if (auto scene = model->lyricsScene) {
        // The stage owns the scene and the engine owns the stage, so a strong capture here would
        // keep the engine alive in a cycle.
        scene->onChange = [weak] {
            auto self = weak.lock();
            if (!self || !self->stage_.model()) return;
            self->stage_.model()->refreshFlow();
            self->poke();
        };
    }
    LyricsRenderer::prewarm();
    // Refreshed before onFlowChange is set, so this first refresh does not come back through the
    // callback.
    model->refreshFlow();
    model->onFlowChange = [weak] {
        if (auto self = weak.lock()) self->poke();
    };
    loadWallpaperIfNeeded();
    // stageView() has read this counter, so raising it makes the component pick up the new model.
    hosted_.set(hosted_.peek() + 1);
    if (platform::testEvents::enabled())
        platform::testEvents::emit("lock.preview", {{"source", std::string(LockPreview::rawValue(*stage_.source()))},
                                                    {"builds", stage_.builds()}});
}

// Catches up on changes missed while paused, without animation since nobody saw the old state. A
// new source needs a whole new stage.
void LockPreviewView::sync() {
    if (stage_.source() != stage_.wantedSource()) {
        rebuild();
        return;
    }
    settingsChanged(false);
}

// Whether frames were running is noted before the subscription ends, and they resume just in that
// case. The cached scenes survive, so returning to an earlier source is cheaper.
void LockPreviewView::rebuild() {
    const bool subscribed = subscription_ != nullptr;
    endSubscription();
    removeStage();
    build();
    if (subscribed) subscribe();
}

// Raising hosted_ makes the component let go of the released model's view.
void LockPreviewView::removeStage() {
    stage_.release();
    lastTick_.reset();
    hosted_.set(hosted_.peek() + 1);
}

// Pausing comes first, so frames and watches have stopped before the stage they use is released.
void LockPreviewView::tearDown() {
    pause();
    removeStage();
    stage_.forgetScenes();
    appObservers_.clear();
}

// Clearing inWindow_ also turns down a build still waiting for its commit, because isShowing() is
// then false.
void LockPreviewView::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    windowObservers_.clear();
    ++navigatorWatch_;
    inWindow_ = false;
    tearDown();
}

void LockPreviewView::endSubscription() {
    if (!subscription_) return;
    // Goes through the scheduler the subscription belongs to, held weakly because it may already
    // be gone. The handle is reset either way.
    if (auto s = subscription_->scheduler().lock()) s->remove(subscription_);
    subscription_.reset();
    subscribedDisplay_.reset();
}

void LockPreviewView::pause() {
    endSubscription();
    // The first tick after a pause then counts as 0 seconds instead of the length of the pause.
    lastTick_.reset();
    watching_ = false;
    ++watch_;  // retires every watch still outstanding
}

// Both trackers share one number. If watch_ is 5 it becomes 6 and both arm with 6; pause() makes
// it 7, and a handler still queued with 6 does nothing. The flag keeps repeated updates from
// arming a second pair.
void LockPreviewView::observe() {
    if (watching_) return;
    watching_ = true;
    ++watch_;
    trackPlayback(watch_);
    trackSettings(watch_);
}

namespace {
// Runs `handler` on the main loop after the first change of what `read` reads, only while the
// owner lives and its generation still equals `tag`; the handler re-arms.
template <typename Read, typename Handler>
void watchOnce(std::weak_ptr<LockPreviewView> weak, int tag, Read read, Handler handler) {
    platform::withObservationTracking(read, [weak, tag, handler] {
        platform::mainQueue().async([weak, tag, handler] {
            auto self = weak.lock();
            if (self && self->watch() == tag) handler(*self, tag);
        });
    });
}
}  // namespace

void LockPreviewView::trackPlayback(int tag) {
    auto np = nowPlaying_;
    if (!np) return;
    watchOnce(
        weak_from_this(), tag,
        [np] {
            (void)np->current();
            (void)np->artwork();
            (void)np->artworkTrack();
            (void)np->artworkPending();
        },
        [](LockPreviewView& self, int t) {
            // The change is handled before the next watch is armed. Even a rebuild leaves watch_
            // alone, so the same number stays valid for the new watch.
            self.playbackChanged();
            self.trackPlayback(t);
        });
}

// The lyrics effects are read along with the lock settings because flows() depends on their moving
// blur.
void LockPreviewView::trackSettings(int tag) {
    LockSettings* settings = &settings_;
    watchOnce(
        weak_from_this(), tag,
        [settings] {
            (void)settings->flowStart();
            (void)settings->background();
            (void)settings->cardStyle();
            (void)settings->showClock();
            (void)settings->cardGlass();
            (void)LyricsEffectsStore::shared().settings();
        },
        [](LockPreviewView& self, int t) {
            self.settingsChanged(true);
            self.trackSettings(t);
        });
}

// When a song starts over the sample, or playback ends, the source differs and the stage is
// replaced. A change within the same source is fed to the existing model with animation.
void LockPreviewView::playbackChanged() {
    if (!stage_.model()) return;
    ++handled_;
    if (stage_.source() != stage_.wantedSource()) {
        rebuild();
        return;
    }
    stage_.update(true);
    poke();
}

// Watched changes come with animation, while sync() passes false. The wallpaper is asked for here
// because the new background may be the blurred one.
void LockPreviewView::settingsChanged(bool animated) {
    if (!stage_.model()) return;
    ++handled_;
    stage_.update(animated);
    loadWallpaperIfNeeded();
    poke();
}

// Loads when the background is blurred and the model has no wallpaper yet, so the other
// backgrounds cost no load.
void LockPreviewView::loadWallpaperIfNeeded() {
    const auto& model = stage_.model();
    if (!model || model->wallpaper() || settings_.background() != LockBackground::blurred) return;
    const auto screen = this->screen();
    if (!screen) return;
    std::weak_ptr<LockPreviewView> weak = weak_from_this();
    std::weak_ptr<LockStageModel> weakModel = model;
    auto done = [weak, weakModel](const std::optional<StageWallpaper::Loaded>& loaded) {
        auto self = weak.lock();
        auto m = weakModel.lock();
        // The stage may have been rebuilt while the image was loading, or an earlier load may have
        // finished first. A late result for either is dropped.
        if (!self || !m || self->stage_.model() != m || m->wallpaper()) return;
        m->setWallpaper(loaded);
    };
    const StageWallpaper::Screen target = StageWallpaper::of(*screen);
    if (env_.loadWallpaper)
        env_.loadWallpaper(target, std::move(done));
    else
        StageWallpaper::load(target, std::move(done));
}

// Prefers the window's own screen, then the main one, then the first listed. Callers have to cope
// with no screen at all.
std::optional<platform::Screen> LockPreviewView::screen() const {
    if (auto window = window_.lock())
        if (auto s = window->screen()) return s;
    auto server = platform::WindowServer::sharedPointer();
    if (!server) return std::nullopt;
    if (auto main = server->mainScreen()) return main;
    if (!server->screens().empty()) return server->screens().front();
    return std::nullopt;
}

void LockPreviewView::subscribe() {
    auto window = window_.lock();
    // A render without a window of its own draws the stage once and runs no frames.
    if (subscription_ || !stage_.model() || !window || !isShowing()) return;
    const auto screen = this->screen();
    subscription_ = scheduler().subscribe("lock-preview", screen, window, LockPreview::maxFPS, FrameRole::interactive,
                                          platform::weakAction(weak_from_this(), [](LockPreviewView& self, const FrameTick& tick) {
                                              self.frameStep(tick);
                                          }));
    // Kept so that a frame change can tell whether the window has reached another display.
    subscribedDisplay_ = screen ? screen->displayNumber : std::nullopt;
    lastTick_.reset();
    // Asks for the first frame directly, not through poke(), so that a stage with nothing moving
    // is still drawn once.
    subscription_->poke();
}

void LockPreviewView::resubscribe() {
    endSubscription();
    subscribe();
}

void LockPreviewView::setDisplay(const LockPreviewDisplay& display) {
    // The screen notification also comes for changes that leave this display as it was, and those
    // must not recreate the view.
    if (display == display_) return;
    display_ = display;
    reroot();
    if (platform::testEvents::enabled())
        platform::testEvents::emit("lock.preview.display", {{"width", display.size.width}, {"height", display.size.height}});
}

// The revision is part of the stage view's id, so a new number recreates the view while the model
// and its step are kept. hosted_ is raised even without a stage, because the card's size depends
// on it too.
void LockPreviewView::reroot() {
    ++revision_;
    hosted_.set(hosted_.peek() + 1);
    if (!stage_.model()) return;
    refreshSurfaces();
    poke();
}

bool LockPreviewView::flows() const {
    return LockPreview::flows(settings_.background(), reduceMotion(), LyricsEffectsStore::shared().untracked().movingBlur,
                              subscription_ != nullptr);
}

bool LockPreviewView::wantsFrames() const {
    const auto& model = stage_.model();
    if (!model) return false;
    // The scene's own wish for frames counts just on the lyrics step. The same flag guards the
    // pointer, as it is false when there is no scene.
    const bool lyrics = model->lyricsScene && model->step() == LockFlowStep::lyrics;
    return LockPreview::wantsFrames(flows(), lyrics, lyrics && model->lyricsScene->wantsFrames());
}

// frameStep() ends by calling this, so frames carry on while something moves and stop on their own
// when nothing does. Handlers call it to start them again.
void LockPreviewView::poke() {
    if (subscription_ && wantsFrames()) subscription_->poke();
}

// The lyrics paint the colours themselves where they cover the stage.
bool LockPreviewView::lyricsCoverStage() const {
    const auto& scene = stage_.model()->lyricsScene;
    if (!scene || !scene->featureActive()) return false;
    // The words must exist, be of a kind the word stage supports, and be prepared with a renderer
    // ready. Until then the answer is no, and the stage's own colours are still needed.
    const auto input = scene->input(scene->mediaNow());
    if (!input || !input->lyrics || !WordStage::supports(*input->lyrics)) return false;
    return scene->prepared().has_value() && scene->renderer() != nullptr;
}

// The lyrics surface is laid out at screen size and drawn at the card's scale: its drawable holds
// only the card's pixels.
void LockPreviewView::refreshSurfaces() {
    // Runs for each frame on the lyrics step, so the window, size and scale are set just when they
    // differ.
    const auto& model = stage_.model();
    if (!model || !model->lyricsScene) return;
    auto surface = model->lyricsScene->view();
    if (!surface) return;
    if (!surface->isInWindow()) surface->setWindow(window_);
    const platform::Size size = LockPreview::usable(display_.size);
    const auto screen = this->screen();
    // A backing scale of 2 is assumed when no screen is known.
    const double backing = screen ? screen->backingScaleFactor : 2;
    const double shown = LockPreview::scale(size, LockPreview::maxWidth(size, LockPreview::maxHeight));
    if (!(surface->frameSize() == size)) surface->setFrameSize(size);
    if (surface->backingScale() != LockPreview::pixelsPerPoint(backing, shown)) surface->setScale(backing, shown);
}

void LockPreviewView::frameStep(const FrameTick& tick) {
    VANTOR_CHECK_MAIN_THREAD();
    auto model = stage_.model();  // a scene's callback may rebuild the stage
    if (!model) return;
    ++frames_;
    // Ticks 0.016 s apart advance the colours by 0.016. A gap of 3 s counts as 0.1, so they do not
    // jump, and the first tick or one going backwards counts as 0.
    const double dt = lastTick_ ? std::clamp(tick.targetTimestamp - *lastTick_, 0.0, 0.1) : 0.0;
    lastTick_ = tick.targetTimestamp;
    const LockBackground background = model->background();
    if (background == LockBackground::living) model->living->advance(dt, *model->cover);
    auto scene = model->lyricsScene;
    if (scene) scene->setStageBackground(background);
    // Gives the lyrics the gradient's own time and colours, so the two match where they meet. It
    // is called after advance(), and yields nothing until there is a fade to take colours from.
    const auto flowLook = [&]() -> std::optional<FlowLook> {
        if (background != LockBackground::living || !model->living->fade) return std::nullopt;
        FlowLook look;
        look.frame = FlowGradient::frame(model->living->time, reduceMotion());
        look.colours = model->living->fade->colours(platform::currentClock()->mediaTime());
        return look;
    };
    // The surface is sized and given its flow before the scene draws. The gradient follows,
    // because lyricsCoverStage() asks what the scene has ready.
    if (model->step() == LockFlowStep::lyrics) {
        if (scene) {
            refreshSurfaces();
            scene->sharedFlow = flowLook();
            scene->drawFrame(tick);
        }
        if (background == LockBackground::living) model->living->drawFrame(*model->cover, lyricsCoverStage());
    } else {
        // Cleared off the lyrics step, so the scene does not keep the colours of an older frame.
        if (scene) scene->sharedFlow.reset();
        if (background == LockBackground::living) model->living->drawFrame(*model->cover, false);
    }
    poke();
}

// The component holds the engine weakly and shows an empty view when the engine or its model is
// gone. Reading hosted_ inside makes it rebuild when the stage is built, removed or recreated.
View LockPreviewView::stageView() const {
    std::weak_ptr<const LockPreviewView> weak = weak_from_this();
    return Component([weak] {
        auto self = weak.lock();
        if (!self) return View();
        (void)self->hosted_.get();
        const auto& model = self->stage_.model();
        if (!model) return View();
        const platform::Size screen = LockPreview::usable(self->display_.size);
        LockLayout layout(screen, self->display_.topInset, LockLayout::Role::primary, self->settings_.cardStyle());
        return LockStageView{model, layout, true, true, self->window_}
            .body()
            .frame({.width = screen.width, .height = screen.height})
            .allowsHitTesting(false)
            .id("lock.preview.stage." + std::to_string(self->revision_));
    });
}

View LockScreenPreviewCard(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory) {
    return Component([nowPlaying, sceneFactory] {
        const Environment* env = platform::ui::detail::buildEnvironment();
        auto nav = env ? env->get(settingsNavigatorKey) : nullptr;
        const HeadphoneModelHost host = env ? env->get(headphoneModelHostKey) : HeadphoneModelHost{};
        auto held = state<std::shared_ptr<LockPreviewView>>(nullptr);
        // The engine lives in the component's state, so it is made on the first build and kept
        // through later ones. Making it anew each time would lose the stage and its scenes.
        if (!held.get()) {
            LockPreviewView::Environment previewEnv;
            previewEnv.navigator = nav;
            if (host.frames) previewEnv.scheduler = host.frames();
            held.set(LockPreviewView::make(nowPlaying, sceneFactory, LockPreviewDisplay::main(), LockSettings::shared(), previewEnv));
        }
        const auto engine = held.get();
        // Read through shownDisplay() so that the card is laid out again when the display changes.
        const LockPreviewDisplay display = engine->shownDisplay();
        const bool hasTrack = nowPlaying && nowPlaying->current() && nowPlaying->current()->track;
        const platform::Size screen = LockPreview::usable(display.size);
        std::weak_ptr<LockPreviewView> weak = engine;
        View picture = GeometryReader([engine, screen](const GeometryProxy& proxy) {
            // The card's size follows the width on offer, and the scale comes from the resulting
            // width, so the stage fills the card exactly as it is resized.
            const platform::Size card = LockPreview::size(screen, proxy.size.width, LockPreview::maxHeight);
            const double scale = LockPreview::scale(screen, card.width);
            // Laid out at screen size and drawn scaled: only the card's pixels are painted.
            return ZStack({Rectangle().fill(ShapeStyle(Color::black())), engine->stageView().scaleEffect(scale, UnitPoint::topLeading())},
                          Alignment::topLeading())
                .frame({.width = card.width, .height = card.height, .alignment = Alignment::topLeading()})
                .clipShape(RoundedRectangle(LockPreview::cornerRadius(card.width), RoundedCornerStyle::continuous))
                .accessibility({.label = "Lock screen preview",
                                .identifier = "settings.lock.preview",
                                .children = AccessibilityChildren::ignore,
                                .role = AccessibilityRole::image})
                .frame({.maxWidth = kInfinity});
        });
        return VStack(8, {picture.frame({.height = LockPreview::maxHeight}),
                          Text(lockPreviewCaption(hasTrack))
                              .font(Font::system(11))
                              .foregroundStyle(ShapeStyle(SettingsInk::secondary))
                              .multilineTextAlignment(TextAlignment::center)
                              .frame({.maxWidth = kInfinity})
                              .accessibilityIdentifier("settings.lock.previewCaption")})
            .onAppear([weak, host] {
                // A host that gives no window passes null, and the engine then goes by the
                // navigator, if there is one.
                if (auto e = weak.lock()) e->moveToWindow(host.window ? host.window() : nullptr);
            })
            .onDisappear([weak] {
                // Stops the engine but leaves it in the state. When the card appears again,
                // moveToWindow() starts it and a new stage is built.
                if (auto e = weak.lock()) e->stop();
            });
    });
}

}  // namespace tolvin
