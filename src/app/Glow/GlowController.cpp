/*
 * Decides which glow windows exist on the desktop and in the lock space, and creates, shows, hides
 * and closes them as the feature, settings, lock state and screens change. Such changes lead to
 * apply(), which reads isOn() and locked(), brings the desktop_ and lock_ lists in line and pokes
 * their frame subscriptions. A repeating watch notices what is polled instead: a renderer that
 * became ready, playback, the cover and the end of the fade after switching off. Adapters at the
 * top join the real window, engine and tap to the controller's interfaces, and the constructor
 * installs them wherever the Environment is empty.
 */
#include "app/Glow/GlowController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/Lock/LockArt.h"
#include "app/LockStage/LockWindowController.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Media/NowPlayingService.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Island/Notch.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

namespace {

const platform::Logger& glowLog() {
    static const platform::Logger log("glow");
    return log;
}

// Clamps to 0..1 and turns NaN and both infinities into 0, because std::clamp would let NaN
// through. So 1.7 gives 1, -0.2 gives 0, and infinity gives 0, not 1.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// The product's panel: a glow window drawn by the shared renderer.
class WindowPanel final : public GlowController::Panel {
public:
    static std::unique_ptr<Panel> make(const platform::Screen& screen, GlowWindow::Space space,
                                       platform::WindowServer& server, std::shared_ptr<platform::Clock> clock,
                                       std::string* why) {
        // Checked before the window is made, since the window needs the renderer's device.
        // Returning null with a reason lets makeSurface put the text into lastError.
        auto renderer = GlowRenderer::shared();
        if (!renderer) {
            if (why) *why = GlowController::noDeviceError;
            return nullptr;
        }
        auto glow = GlowWindow::make(screen, space, renderer->device(), server, why, std::move(clock));
        if (!glow) return nullptr;
        return std::unique_ptr<Panel>(new WindowPanel(std::move(glow)));
    }
    const std::shared_ptr<platform::Window>& window() const override { return window_; }
    // The drawable is taken before the record is made, so a frame that has nowhere to go costs no
    // record and the caller learns why from the result.
    Drawn draw(double now, const std::function<GlowUniforms()>& record) override {
        auto renderer = GlowRenderer::shared();
        if (!renderer) return Drawn::noRenderer;
        auto drawable = glow_->view().freeDrawable(now, std::nullopt);
        if (!drawable) return Drawn::noDrawable;
        // Kept in a local because the same record feeds both the drawing and the reduction below;
        // record() runs once per frame drawn.
        const GlowUniforms drawn = record();
        renderer->draw(drawn, drawable, std::nullopt);
        // The next drawables as small as this light allows (the window scales them up); the
        // renderer fits any record to the drawable it gets, so a change shows one frame later.
        glow_->view().setReduction(glowReduction(drawn));
        return Drawn::drawn;
    }

private:
    explicit WindowPanel(std::unique_ptr<GlowWindow> glow)
        : glow_(std::move(glow)), window_(glow_->window().shared_from_this()) {}
    // Must stay declared before window_: members are initialised in declaration order, and window_
    // is taken from glow_. The second pointer is held so that window() can return a reference.
    std::unique_ptr<GlowWindow> glow_;
    std::shared_ptr<platform::Window> window_;
};

// Forwards each call to a GlowAudioEngine, so the controller knows only the Engine interface and
// the Environment can supply another one.
class AudioEngine final : public GlowController::Engine {
public:
    AudioEngine(std::function<void()> onSound, std::function<void()> onBeat)
        : engine_(GlowAudioEngine::make(std::move(onSound), std::move(onBeat))) {}
    std::shared_ptr<RingBuffer> ring() const override { return engine_->ring(); }
    GlowSignal signal() const override { return engine_->signal(); }
    void start(double sampleRate) override { engine_->start(sampleRate); }
    void pause() override { engine_->pause(); }
    void stop() override { engine_->stop(); }
    void demo(std::optional<double> bpm) override { engine_->demo(bpm); }

private:
    std::shared_ptr<GlowAudioEngine> engine_;
};

// Wraps a ProcessTap that writes into the ring it is given. Like any Tap it belongs on the
// tap-control queue, where starts and stops run one after another.
class SoundServerTap final : public GlowController::Tap {
public:
    explicit SoundServerTap(std::shared_ptr<RingBuffer> ring) : tap_(std::move(ring)) {}
    void start(const std::vector<std::uint32_t>& processes, bool wholeComputer) override {
        tap_.start(processes, wholeComputer);
    }
    void stop() override { tap_.stop(); }
    double sampleRate() const override { return tap_.sampleRate(); }

private:
    ProcessTap tap_;
};

platform::Executor tapControlQueue() {
    // Allocated once and not deleted, so work posted late, such as the tap stop from the
    // controller's destructor, still finds the queue while statics are being destroyed. Being
    // serial, it keeps a stop behind the start posted before it.
    static platform::SerialQueue* queue = new platform::SerialQueue("dev.tolvin.glow.tap-control");
    return [](std::function<void()> work) { queue->async(std::move(work)); };
}

// Posts to the main loop instead of calling directly, so a notification handler runs later, after
// the code that sent the notification has had its turn.
platform::Executor onMain() {
    return [](std::function<void()> fn) { platform::RunLoop::main().post(std::move(fn)); };
}

}  // namespace

std::shared_ptr<GlowController> GlowController::make(std::shared_ptr<FeatureRegistry> features,
                                                     std::shared_ptr<NowPlayingService> nowPlaying,
                                                     std::shared_ptr<LockWindowController> lockStage) {
    return make(std::move(features), std::move(nowPlaying), std::move(lockStage), Environment{});
}

// The controller has to live in a shared_ptr, because start(), the watch and the frame callbacks
// use weak_from_this(); on an object owned in another way those pointers would not lock and the
// callbacks would do nothing.
std::shared_ptr<GlowController> GlowController::make(std::shared_ptr<FeatureRegistry> features,
                                                     std::shared_ptr<NowPlayingService> nowPlaying,
                                                     std::shared_ptr<LockWindowController> lockStage,
                                                     Environment environment) {
    return std::make_shared<GlowController>(Private{}, std::move(features), std::move(nowPlaying),
                                            std::move(lockStage), std::move(environment));
}

namespace {
GlowSettings readSettings(const std::shared_ptr<platform::UserDefaults>& defaults) {
    return GlowSettings([&](const std::string& key) { return defaults->object(key); });
}
double motionOf(const GlowSettings& s) { return unit(s.motion); }
}  // namespace

// Fills each empty Environment member with the system's own, then loads the stored settings and
// derives the motion values from them. The defaults capture shared pointers by value and not this,
// so a copied function does not depend on the controller's lifetime.
GlowController::GlowController(Private, std::shared_ptr<FeatureRegistry> features,
                               std::shared_ptr<NowPlayingService> nowPlaying,
                               std::shared_ptr<LockWindowController> lockStage, Environment environment)
    : features_(std::move(features)),
      nowPlaying_(std::move(nowPlaying)),
      lockStage_(std::move(lockStage)),
      env_(std::move(environment)),
      envelope_(0),
      runnerClock_(0, 0, 0, 1.2),
      runnerSwell_(0.3) {
    if (!env_.server) env_.server = platform::WindowServer::sharedPointer();
    if (!env_.scheduler) env_.scheduler = FrameScheduler::sharedPointer();
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
    if (!env_.clock) env_.clock = platform::currentClock();
    if (!env_.rendererAvailability) env_.rendererAvailability = [] { return GlowRenderer::availability(); };
    // The default maker copies the server and the clock, so both must have been filled in by the
    // lines above. Moved further up, it would capture null pointers.
    if (!env_.makePanel) {
        auto server = env_.server;
        auto clock = env_.clock;
        env_.makePanel = [server, clock](const platform::Screen& screen, GlowWindow::Space space, std::string* why) {
            return WindowPanel::make(screen, space, *server, clock, why);
        };
    }
    if (!env_.makeEngine)
        env_.makeEngine = [](std::function<void()> onSound, std::function<void()> onBeat) -> std::shared_ptr<Engine> {
            return std::make_shared<AudioEngine>(std::move(onSound), std::move(onBeat));
        };
    if (!env_.makeTap)
        env_.makeTap = [](std::shared_ptr<RingBuffer> ring) -> std::unique_ptr<Tap> {
            return std::make_unique<SoundServerTap>(std::move(ring));
        };
    if (!env_.players) env_.players = [] { return AudioProcess::list(true); };
    if (!env_.tapQueue) env_.tapQueue = tapControlQueue();
    if (!env_.isLocked) {
        auto lock = lockStage_;
        // Without a lock stage the answer is false, so the controller stays on the desktop path.
        env_.isLocked = [lock] { return lock && lock->isLocked(); };
    }
    if (!env_.isPlaying) {
        auto np = nowPlaying_;
        // No service and no current item both count as not playing.
        env_.isPlaying = [np] { return np && np->current() && np->current()->isPlaying(); };
    }
    if (!env_.artwork) {
        auto np = nowPlaying_;
        env_.artwork = [np]() -> platform::ImageRef { return np ? np->artwork() : nullptr; };
    }
    if (!env_.processCover)
        env_.processCover = [](platform::ImageRef image, std::function<void(std::optional<CoverPalette>)> done) {
            platform::spawn([image, done]() -> platform::Task<> {
                auto art = co_await LockArt::process(image);
                done(CoverPalette(art.samples, art.clockSamples, 0.55));
            });
        };
    if (!env_.beatFeed) env_.beatFeed = &LyricsBeatFeed::shared().diduv;

    const auto settings = readSettings(env_.defaults);
    const double m = motionOf(settings);
    const double now = mediaNow();
    // The initialiser list could only give these placeholders, since the motion setting is read
    // through env_.defaults, which is known only now.
    envelope_ = GlowEnvelope(m);
    runnerClock_ = RunnerClock(RunnerMotion::lapsPerSecond(m), now, 0, 1.2);
    // The floor of 0.01 keeps the release above zero whatever swellRelease returns for this
    // motion.
    runnerSwell_ = RunnerSwell(std::max(0.01, RunnerMotion::swellRelease(m)));
    runnerSwell_.attack = 0.04;
    runnerLevel_.rise = 0.08;
    runnerLevel_.fall = 0.6;
    settings_.set(settings);
    isEnabled_.set(features_ && features_->isEnabled(FeatureCatalog::beatGlow));
    // Stored consent starts the state at waiting; without it the settings page begins at notAsked.
    hearing_.set(hasConsent() ? GlowHearing::waiting : GlowHearing::notAsked);
}

// Observers and the watch go first, so neither is left registered while the surfaces close.
GlowController::~GlowController() {
    observers_.clear();
    if (watch_) watch_->invalidate();
    for (auto& s : desktop_) close(*s);
    for (auto& s : lock_) close(*s);
    if (tap_) {
        // The queued work holds its own reference, so the tap outlives the controller until its
        // stop has run on the tap queue.
        auto tap = tap_;
        env_.tapQueue([tap] { tap->stop(); });
    }
}

// --- Controller ----------------------------------------------------------------------------------

double GlowController::mediaNow() const { return env_.clock->mediaTime(); }

// A demo counts as on even while the feature is off, which lets demo() show a glow by itself. This
// asks the registry for isActive, while isEnabled_ mirrors isEnabled, so the two answers can
// differ.
bool GlowController::isOn() const {
    return demoBPM_.get().has_value() || (features_ && features_->isActive(FeatureCatalog::beatGlow));
}

bool GlowController::locked() const { return env_.isLocked(); }

// Call it once per stop(): a second call would register every observer again. The handlers hold
// weak pointers, so a notification that arrives after the controller is gone does nothing.
void GlowController::start() {
    auto weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    auto run = [weak](void (GlowController::*what)()) {
        return [weak, what](const platform::Notification&) {
            if (auto self = weak.lock()) ((*self).*what)();
        };
    };
    observers_.push_back(center.addObserver(LockWindowController::lockStateDidChange, onMain(), run(&GlowController::apply)));
    observers_.push_back(
        center.addObserver(LockWindowController::stageDidPresent, onMain(), run(&GlowController::refreshLock)));
    observers_.push_back(center.addObserver(platform::screenParametersDidChangeNotification, onMain(),
                                            [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->rebuild();
                                            }));
    // A compositing manager coming or going changes whether a transparent panel may show at all.
    observers_.push_back(center.addObserver(platform::compositorDidChangeNotification, onMain(),
                                            [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->rebuild(true);
                                            }));
    // Brings up the glow for the present state, without waiting for the first notification.
    apply();
}

void GlowController::stop() {
    // Observers are dropped before the teardown, because a handler that calls apply() or rebuild()
    // would bring the surfaces back.
    observers_.clear();
    tearDown();
}

void GlowController::setEnabled(bool on) {
    if (features_) {
        try {
            features_->setEnabled(FeatureCatalog::beatGlow, on);
        } catch (...) {
        }
    }
    // Read back from the registry and not taken from the argument, so after a failed write the
    // property shows what really holds.
    isEnabled_.set(features_ && features_->isEnabled(FeatureCatalog::beatGlow));
    apply();
}

// Can be called at any time and repeated, since it compares the wanted state with the present
// lists and makes surfaces only where a list is empty. While locked the desktop windows are merely
// hidden, so unlocking shows them again without building them; the lock windows are closed on
// unlocking.
void GlowController::apply() {
    if (!isOn()) {
        stopAudio();
        if (desktop_.empty() && lock_.empty()) {
            tearDown();
            return;
        }
        startWatch();  // the surfaces stay while the glow fades; the watch removes them
        return;
    }
    startWatch();
    if (usesBeat()) audioEngine();
    if (locked()) {
        for (auto& s : desktop_) s->panel->window()->orderOut();
        if (settings_.get().onLockScreen) {
            if (lock_.empty())
                presentLock();
            else
                refreshLock();
        } else {
            closeLock();
        }
    } else {
        closeLock();
        if (desktop_.empty()) presentDesktop();
        // New windows are already in front; this pass brings back those hidden while the screen
        // was locked.
        for (auto& s : desktop_) s->panel->window()->orderFrontRegardless();
    }
    wake();
}

// The change is made on a copy, so comparing it with the current settings can end the call before
// anything is stored or applied.
void GlowController::update(const std::function<void(GlowSettings&)>& change) {
    GlowSettings next = settings_.get();
    change(next);
    if (next == settings_.get()) return;
    const GlowSettings old = settings_.get();
    const auto oldPairs = old.stored();
    settings_.set(next);
    for (const auto& [key, value] : next.stored()) {
        auto it = oldPairs.find(key);
        // Only pairs whose value differs are written. If the style alone changed, the other keys
        // stay untouched in the defaults.
        if (it != oldPairs.end() && it->second == value) continue;
        env_.defaults->set(key, value);
    }
    const double m = motionOf(next);
    const double now = mediaNow();
    // More motion means shorter tails. The decay runs from 0.42 at motion 0 to 0.18 at 1, and the
    // swell release below from 0.55 to 0.30; at motion 0.5 they are 0.30 and 0.425.
    envelope_.decay = 0.42 - 0.24 * m;
    // Takes the later of the two times, so the new speed is not dated before content time that has
    // already been reached.
    runnerClock_.setSpeed(RunnerMotion::lapsPerSecond(m), std::max(lastContentTime_, now));
    runnerSwell_.release = 0.55 - 0.25 * m;
    // The scope is an argument of Tap::start, so a running tap is stopped instead of being
    // altered.
    if (old.wholeMac != next.wholeMac) stopTap();
    if (old.useCoverColors != next.useCoverColors) {
        // The fade starts from the colours on show, so it must be set up before updateCover()
        // looks at the cover under the new setting.
        colourFade_.start(shownColours_, now);
        updateCover();
    }
    apply();
    wake();
}

// One string per screen with number, frame, scale and rate, such as "3 {{0, 0}, {2560, 1440}} 2
// 60". Comparing the lists tells rebuild() whether a screen came, went, moved or changed its mode;
// a change in the screens' order counts as well.
std::vector<std::string> GlowController::screenSignature() const {
    std::vector<std::string> out;
    for (const auto& s : env_.server->screens()) {
        std::ostringstream os;
        os << s.displayNumber.value_or(0) << " {{" << s.frame.origin.x << ", " << s.frame.origin.y << "}, {"
           << s.frame.size.width << ", " << s.frame.size.height << "}} " << s.backingScaleFactor << ' '
           << s.maximumFramesPerSecond;
        out.push_back(os.str());
    }
    return out;
}

// Checks the compositor first, then the renderer. A pending renderer sets no error but raises
// rendererPending_, which makes checkNow() call apply() again.
bool GlowController::canMakeSurfaces() {
    if (!env_.server->hasCompositor()) {
        // A transparent screen-sized window without a compositor blackens the desktop.
        if (lastError_.get() != std::optional<std::string>(noCompositorError)) {
            glowLog().notice("glow not shown: no compositing manager");
            platform::testEvents::emit("glow.unavailable", {{"reason", "no compositing manager"}});
        }
        lastError_.set(std::string(noCompositorError));
        return false;
    }
    switch (env_.rendererAvailability()) {
        case GlowRenderer::Availability::pending:
            rendererPending_ = true;  // the watch applies again once it is built
            return false;
        case GlowRenderer::Availability::unavailable:
            rendererPending_ = false;
            lastError_.set(std::string(noDeviceError));
            return false;
        case GlowRenderer::Availability::ready: break;
    }
    rendererPending_ = false;
    // Clears the compositor message only; an error from elsewhere, such as a failed tap, stays
    // visible.
    if (lastError_.get() == std::optional<std::string>(noCompositorError)) lastError_.set(std::nullopt);
    return true;
}

// Returns a surface that is neither shown nor subscribed; the caller does both. On failure it
// returns null, and an empty reason leaves lastError as it was.
std::shared_ptr<GlowController::Surface> GlowController::makeSurface(const platform::Screen& screen, bool onLock) {
    std::string why;
    auto panel = env_.makePanel(screen, onLock ? GlowWindow::Space::lockScreen : GlowWindow::Space::desktop, &why);
    if (!panel || !panel->window()) {
        glowLog().notice("glow window not made: ", why);
        if (!why.empty()) lastError_.set(why);
        return nullptr;
    }
    // Remembers the screens these surfaces were built for, which is what rebuild() compares
    // against.
    screenSignature_ = screenSignature();
    auto s = std::make_shared<Surface>();
    s->panel = std::move(panel);
    s->shape.size = {screen.frame.size.width, screen.frame.size.height};
    s->shape.scale = screen.backingScaleFactor;
    std::optional<double> left, right;
    if (screen.auxiliaryTopLeftArea) left = screen.auxiliaryTopLeftArea->size.width;
    if (screen.auxiliaryTopRightArea) right = screen.auxiliaryTopRightArea->size.width;
    const auto notch = NotchSpec::resolve(screen.frame.size.width, screen.safeAreaTopInset, left, right,
                                          screen.menuBarHeight());
    // Only a physical notch shapes the light; otherwise the size is zero.
    s->shape.notch = notch.isPhysical ? notch.size : Size{};
    s->shape.cornerRadius = screen.isBuiltIn ? 10 : 0;
    s->refreshRate = screen.maximumFramesPerSecond;
    s->displayID = screen.displayNumber.value_or(0);
    s->onLock = onLock;
    return s;
}

// Desktop surfaces pass their window to the scheduler (tracked), lock surfaces pass none. The
// callback holds weak pointers, so it does not keep a closed surface alive, and it draws only if
// both controller and surface still exist.
void GlowController::subscribe(const std::shared_ptr<Surface>& surface, const std::string& name,
                               std::optional<platform::Screen> screen, bool tracked) {
    std::weak_ptr<GlowController> weakSelf = weak_from_this();
    std::weak_ptr<Surface> weakSurface = surface;
    surface->subscription = env_.scheduler->subscribe(
        name, std::move(screen), tracked ? surface->panel->window() : nullptr, frameCap(*surface), FrameRole::ambient,
        [weakSelf, weakSurface](const FrameTick& tick) {
            auto self = weakSelf.lock();
            auto s = weakSurface.lock();
            if (self && s) self->frame(s, tick);
        });
}

// A screen whose panel fails is skipped and the others still get theirs, so the log may read "1 of
// 2 screens". As apply() calls this only for an empty list, the skipped screen is tried again
// after a rebuild or teardown.
void GlowController::presentDesktop() {
    const auto screens = env_.server->screens();
    if (screens.empty() || !canMakeSurfaces()) return;
    for (const auto& screen : screens) {
        auto s = makeSurface(screen, false);
        if (!s) continue;
        s->panel->window()->orderFrontRegardless();
        subscribe(s, "glow-" + std::to_string(s->displayID), screen, true);
        desktop_.push_back(s);
    }
    glowLog().notice("glow up: ", desktop_.size(), " of ", screens.size(), " screens");
    platform::testEvents::emit("glow.up", {{"shown", desktop_.size()}, {"screens", screens.size()}});
}

// Makes all the windows first and attaches them to the lock space in one call before any is
// ordered to the front. The result of attaching is only logged; the windows are shown either way.
void GlowController::presentLock() {
    if (!lockStage_ || !lockStage_->spaceIsAvailable()) {
        glowLog().notice("lock glow not shown: no lock-screen space");
        return;
    }
    const auto screens = env_.server->screens();
    if (screens.empty() || !canMakeSurfaces()) return;
    std::vector<std::shared_ptr<Surface>> made;
    for (const auto& screen : screens)
        if (auto s = makeSurface(screen, true)) made.push_back(s);
    std::vector<std::shared_ptr<platform::Window>> windows;
    for (auto& s : made) windows.push_back(s->panel->window());
    const bool attached = lockStage_->space().attach(windows);
    glowLog().notice("lock glow up: ", made.size(), " of ", screens.size(),
                     " screens, in the lock space: ", attached ? "true" : "false", ", fake: false");
    // These counters cover one lock session, from here to the summary in closeLock().
    lockFrames_ = 0;
    lockPeak_ = 0;
    for (auto& s : made) {
        s->panel->window()->orderFrontRegardless();
        std::optional<platform::Screen> screen = s->panel->window()->screen();
        // The main screen stands in when the window reports none, so the subscription still gets a
        // screen if there is one.
        if (!screen) screen = env_.server->mainScreen();
        subscribe(s, "glow-lock-" + std::to_string(screen ? screen->displayNumber.value_or(0) : 0), screen, false);
    }
    lock_ = std::move(made);
}

// Runs when the lock stage has presented, and from apply(). The notification can arrive in any
// state, hence the three checks. Existing windows are attached and raised again, not rebuilt,
// because the stage's own presentation may have gone in front of them.
void GlowController::refreshLock() {
    if (!isOn() || !locked() || !settings_.get().onLockScreen) return;
    if (!lock_.empty()) {
        std::vector<std::shared_ptr<platform::Window>> windows;
        for (auto& s : lock_) windows.push_back(s->panel->window());
        const bool attached = lockStage_ && lockStage_->space().attach(windows);
        for (auto& w : windows) w->orderFrontRegardless();
        glowLog().notice("lock glow back in front: ", windows.size(),
                         " windows, in the lock space: ", attached ? "true" : "false");
    } else {
        presentLock();
    }
    wake();
}

void GlowController::closeLock() {
    if (lock_.empty()) return;
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.2f", lockPeak_);
    glowLog().notice("lock glow closed: ", lockFrames_, " frames, brightest ", peak);
    for (auto& s : lock_) close(*s);
    lock_.clear();
}

// Ends the frame subscription before closing the window, so no tick is left to draw into a closed
// one. The scheduler is reached through a weak pointer and may already be gone. The caller removes
// the surface from its list.
void GlowController::close(Surface& surface) {
    if (surface.subscription) {
        if (auto scheduler = surface.subscription->scheduler().lock()) scheduler->remove(surface.subscription);
        surface.subscription = nullptr;
    }
    if (auto& w = surface.panel->window()) {
        w->orderOut();
        w->close();
    }
}

// Skips the work when the screens match those the surfaces were built for. With no surfaces it
// goes on, so a screen change also serves as another attempt. A compositor change does not show in
// the signature, so that handler passes force.
void GlowController::rebuild(bool force) {
    const auto signature = screenSignature();
    if (!force && signature == screenSignature_ && (!desktop_.empty() || !lock_.empty())) return;
    for (auto& s : desktop_) close(*s);
    desktop_.clear();
    closeLock();
    apply();
}

// Leaves nothing running: watch, audio and both lists. It can be repeated, and a later apply()
// starts again from empty lists.
void GlowController::tearDown() {
    if (watch_) {
        watch_->invalidate();
        watch_ = nullptr;
    }
    stopAudio();
    for (auto& s : desktop_) close(*s);
    desktop_.clear();
    closeLock();
}

void GlowController::startWatch() {
    if (watch_) return;
    std::weak_ptr<GlowController> weak = weak_from_this();
    platform::TimerOptions options;
    options.tolerance = watchTolerance;
    options.mode = platform::RunLoopMode::common;
    watch_ = platform::RunLoop::main().addTimer(
        watchInterval, true,
        [weak] {
            if (auto self = weak.lock()) self->checkNow();
        },
        options);
    // The first check runs at once instead of 1.5 s later. watch_ is already set by then, so an
    // apply() from inside the check returns early from startWatch() and adds no second timer.
    checkNow();
}

// While off, the surfaces stay as long as the envelope still has presence, then everything is torn
// down. With an interval of 1.5 s and a tolerance of 0.5 s, that can come up to about 2 s after
// the light is gone.
void GlowController::checkNow() {
    const double now = mediaNow();
    if (!isOn()) {
        const bool anySurface = !desktop_.empty() || !lock_.empty();
        if (envelope_.lastSound() && envelope_.presence(now) > 0 && anySurface) return;
        tearDown();
        return;
    }
    // A pipeline that was still being built when the surfaces were due may be ready now.
    if (rendererPending_ && env_.rendererAvailability() != GlowRenderer::Availability::pending) {
        // Lowered before apply(), which raises it again if the renderer is found pending after
        // all.
        rendererPending_ = false;
        apply();
        // apply() may have torn everything down, and then there is no tap or cover to look after.
        if (!watch_) return;
    }
    updateTap(now);
    // Outside beat mode, playback is polled here, so surfaces are poked on each watch tick while
    // music plays.
    if (!usesBeat() && env_.isPlaying()) wake();
    updateCover();
}

// A surface may lack a subscription, as makeSurface() leaves it empty until subscribe() runs.
void GlowController::wake() {
    for (auto& s : desktop_)
        if (s->subscription) s->subscription->poke();
    for (auto& s : lock_)
        if (s->subscription) s->subscription->poke();
}

void GlowController::flashStyle() {
    if (!isEnabled_.get()) return;
    // A second flash replaces the first one's timer. Pressed at 0 s and again at 2 s, the demo
    // ends at 4.5 s, not at 2.5 s.
    flashTask_.cancel();
    demo(flashBPM);
    std::weak_ptr<GlowController> weak = weak_from_this();
    flashTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        // Only a weak pointer is held during the wait, so a flash does not keep the controller
        // alive.
        co_await platform::sleepFor(flashSeconds);
        auto self = platform::lockOrEnd(weak);
        self->flashTask_ = {};
        self->demo(std::nullopt);
    });
}

void GlowController::demo(std::optional<double> bpm) {
    // Set before apply(), because isOn() reads it. With no rate and the feature off, apply() then
    // takes the path that lets the glow fade out.
    demoBPM_.set(bpm);
    auto& engine = audioEngine();
    if (bpm) stopTap();  // the engine's ring has one writer at a time
    engine.demo(bpm);
    apply();
    wake();
}

// A snapshot, desktop surfaces first and then lock surfaces. Its entries share the windows and
// subscriptions, so a caller that keeps the list keeps those objects alive after the controller
// has closed them.
std::vector<GlowController::SurfaceInfo> GlowController::surfaces() const {
    std::vector<SurfaceInfo> out;
    for (const auto* list : {&desktop_, &lock_})
        for (const auto& s : *list)
            out.push_back({s->displayID, s->shape, s->refreshRate, s->onLock, s->panel->window(), s->subscription});
    return out;
}

}  // namespace tolvin
