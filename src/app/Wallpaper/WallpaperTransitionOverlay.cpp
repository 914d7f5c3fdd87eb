/*
 * Covers one screen with a borderless window just above the desktop and plays the change from the
 * old wallpaper to the new one in it. `make` sets up the window, the frame subscription and a
 * first time limit; `cover` then puts an opaque frame on the glass, and `begin` starts the clock.
 * From there `tick` asks the clock for the phase of each frame and draws, holds, fades or
 * finishes. `shown_` records the last frame drawn, which `cover` and a second `begin` rely on when
 * a newer picture arrives midway. The timers end the overlay even if frames stop coming, and
 * `finish` tears everything down once.
 */
#include "app/Wallpaper/WallpaperTransitionOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "platform/runtime/CallbackAwaiter.h"
#include "platform/windows/X11WindowServer.h"

namespace tolvin {

namespace gpu = platform::gpu;

namespace {

// Text beyond 511 characters is cut off. The arguments go straight to snprintf, so their types
// must match the format: a std::string has to be passed as c_str().
std::string overlayLine(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

}  // namespace

// Returns a value from 0 up to but not including 64. Rounding in float can make the distribution
// return its upper bound, so the result is capped at the largest float below 64. Each thread has
// its own generator, which needs no lock.
float wallpaperTransitionSeed() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<float> d(0.0f, 64.0f);
    return std::min(d(generator), std::nextafter(64.0f, 0.0f));
}

// ---- the view -------------------------------------------------------------------------------

WallpaperTransitionView::WallpaperTransitionView(std::shared_ptr<gpu::Device> device, int pixelWidth, int pixelHeight,
                                                 double contentsScale, std::shared_ptr<platform::Clock> clock)
    : scale_(contentsScale) {
    layer_ = std::make_shared<gpu::DrawableLayer>(std::move(device), std::move(clock));
    layer_->setPixelFormat(gpu::PixelFormat::bgra8Unorm);
    layer_->setMaximumDrawableCount(maximumDrawableCount);
    // A frame without a drawable is skipped, never waited for.
    layer_->setNextDrawableTimeout(0);
    layer_->setDrawableSize(pixelWidth, pixelHeight);
}

WallpaperTransitionView::~WallpaperTransitionView() { detach(); }

// Leaves the view without a swapchain when the window server isn't X11 or the native window can't
// be had. The server is told that the window's content is presented elsewhere before the swapchain
// takes the window over.
void WallpaperTransitionView::attach(platform::Window& window) {
    auto* x11 = dynamic_cast<platform::X11WindowServer*>(window.server());
    if (!x11) return;
    const auto native = x11->nativeWindow(window.windowNumber());
    if (!native.xcbConnection || !native.window) return;
    x11->setPresentedElsewhere(window.windowNumber(), true);
    swapchain_ = gpu::SwapchainLayer::make(layer_, native.xcbConnection, std::uint32_t(native.window));
}

// Has to come before the window is closed, since the swapchain presents to that native window.
// Calling it twice does no harm.
void WallpaperTransitionView::detach() { swapchain_.reset(); }

// ---- the overlay ----------------------------------------------------------------------------

std::shared_ptr<WallpaperTransitionOverlay> WallpaperTransitionOverlay::make(
    const WallpaperTransitions::ScreenPlace& place, std::string screenID,
    std::shared_ptr<WallpaperTransitionRenderer> renderer, std::shared_ptr<gpu::Texture> from,
    std::shared_ptr<gpu::Texture> to, WallpaperInkPoint ink, WallpaperTransitionPlan plan, Environment environment) {
    auto overlay = std::make_shared<WallpaperTransitionOverlay>(Private{}, std::move(screenID), std::move(renderer),
                                                                std::move(from), std::move(to), ink, plan,
                                                                std::move(environment));
    auto& self = *overlay;
    const platform::Screen& screen = place.screen;
    self.pixelSize_ = {place.pixelWidth, place.pixelHeight};

    self.view_ = std::make_unique<WallpaperTransitionView>(self.renderer_->device(), place.pixelWidth,
                                                           place.pixelHeight, screen.backingScaleFactor,
                                                           self.env_.clock);

    auto server = self.env_.server ? self.env_.server : platform::WindowServer::sharedPointer();
    self.window_ = server ? server->makeWindow(screen.frame, {platform::StyleMask::borderless, false, "Wallpaper transition"})
                          : nullptr;
    // Marked done directly and not through `finish`, so `onDone` isn't called; `cover` then
    // returns false at once and `begin` does nothing.
    if (!self.window_) {
        // No window to cover with: the manager sees a cover that never reaches the glass.
        self.isDone_ = true;
        self.note("no window: the screen changes at once");
        return overlay;
    }
    platform::Window& w = *self.window_;
    // The window must be transparent for the fade to reveal the desktop, and it takes neither
    // clicks nor focus, so the desktop beneath stays usable during the change.
    w.setOpaque(false);
    w.setBackgroundColor(platform::Color::clear());
    w.setHasShadow(false);
    w.setIgnoresMouseEvents(true);
    w.setCanBecomeKeyHandler([] { return false; });
    w.setCanBecomeMainHandler([] { return false; });
    w.setLevel(platform::WindowLevel::aboveDesktop);
    w.setCollectionBehavior(platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::stationary |
                            platform::CollectionBehavior::ignoresCycle);
    w.setFrame(screen.frame, false);
    self.view_->attach(w);
    // Under desktop lyrics, which share the level.
    w.orderBack();

    std::weak_ptr<WallpaperTransitionOverlay> weak = overlay;
    auto scheduler = self.env_.scheduler ? self.env_.scheduler : FrameScheduler::sharedPointer();
    // The callback holds the overlay weakly: the overlay owns its subscription, and a strong
    // pointer here would keep both alive.
    self.subscription_ = scheduler->subscribe("wallpaper-transition-" + self.shortID(), screen, self.window_, 60,
                                              FrameRole::desktop, [weak](const FrameTick& tick) {
                                                  if (auto o = weak.lock()) o->tick(tick);
                                              });
    // Guards the time before the effect: if `begin` doesn't come within 3 seconds, the overlay
    // removes itself. `begin` replaces this limit with one that fits its plan.
    self.schedule(3.0);
    self.note(overlayLine("overlay up: frame %.0f,%.0f %.0fx%.0f, scale %.1f, drawable %dx%d, display %u, window %ld",
                     screen.frame.origin.x, screen.frame.origin.y, screen.frame.size.width, screen.frame.size.height,
                     screen.backingScaleFactor, place.pixelWidth, place.pixelHeight,
                     unsigned(screen.displayNumber.value_or(0)), long(w.windowNumber())));
    return overlay;
}

WallpaperTransitionOverlay::WallpaperTransitionOverlay(Private, std::string screenID,
                                                       std::shared_ptr<WallpaperTransitionRenderer> renderer,
                                                       std::shared_ptr<gpu::Texture> from,
                                                       std::shared_ptr<gpu::Texture> to, WallpaperInkPoint ink,
                                                       WallpaperTransitionPlan plan, Environment environment)
    : clock(plan),
      screenID_(std::move(screenID)),
      renderer_(std::move(renderer)),
      env_(std::move(environment)),
      from_(std::move(from)),
      to_(std::move(to)),
      ink_(ink),
      seed_(wallpaperTransitionSeed()) {
    if (!env_.clock) env_.clock = platform::currentClock();
    // An alpha of 0 stands for nothing drawn yet.
    shown_ = frame(0, 0);
}

// Releases what `finish` would, in the same order, but calls no `onDone`. After a `finish` the
// window is still held though already closed, hence the check.
WallpaperTransitionOverlay::~WallpaperTransitionOverlay() {
    if (fallback_) fallback_->invalidate();
    if (wake_) wake_->invalidate();
    if (subscription_)
        if (auto scheduler = subscription_->scheduler().lock()) scheduler->remove(subscription_);
    if (view_) view_->detach();
    if (window_ && !window_->isClosed()) window_->close();
}

// The effect's times, `begin`'s `t` included, are on this clock, as are the deadlines of the
// timers.
double WallpaperTransitionOverlay::now() const { return env_.clock->mediaTime(); }

void WallpaperTransitionOverlay::poke() {
    if (subscription_) subscription_->poke();
}

void WallpaperTransitionOverlay::note(const std::string& message) const {
    log_.notice(shortID(), " ", message);
}

// Takes the effect, ink and seed of the current run, so the same progress gives another image once
// any of them has changed.
WallpaperTransitionFrame WallpaperTransitionOverlay::frame(float progress, float alpha) const {
    return {clock.plan().effect, progress, alpha, clock.plan().simple, ink_, seed_};
}

// For the log: a start at 10.00 read at 10.25 gives " 250 ms after the set".
std::string WallpaperTransitionOverlay::setSuffix() const {
    if (!clock.start()) return " before the set";
    return overlayLine(" %.0f ms after the set", (now() - *clock.start()) * 1000);
}

// ---- drawing --------------------------------------------------------------------------------

bool WallpaperTransitionOverlay::draw(const WallpaperTransitionFrame& frame, std::function<void(bool)> presented) {
    // False after `finish`, which drops the textures, and when no drawable is free. In both cases
    // `presented` isn't called, so a caller waiting for it must act on the result instead.
    if (!from_ || !to_ || !view_) return false;
    auto drawable = view_->metalLayer()->nextDrawable();
    if (!drawable) return false;
    renderer_->draw(frame, from_, to_, drawable, std::move(presented));
    // Recorded on drawing, not when the frame reaches the glass, and left alone when nothing was
    // drawn.
    shown_ = frame;
    ++draws_;
    return true;
}

void WallpaperTransitionOverlay::drawEffect(const WallpaperTransitionFrame& frame) {
    std::weak_ptr<WallpaperTransitionOverlay> weak = weak_from_this();
    const auto start = clock.start();
    const bool drawn = draw(frame, [weak, start](bool onGlass) {
        auto self = weak.lock();
        // The answer can come after a newer picture has restarted the clock. Comparing the start
        // time keeps such a late frame out of the new run's counts.
        if (!self || !onGlass || self->isDone_ || self->clock.start() != start) return;
        ++self->trace_.onGlass;
        if (!self->trace_.firstOnGlass) {
            self->trace_.firstOnGlass = self->now();
            self->note("first effect frame on the glass" + self->setSuffix());
        }
    });
    if (drawn)
        ++trace_.frames;
    else
        ++trace_.missed;
}

// True once the frame is reported on the glass, false when it can't be drawn, isn't shown or takes
// longer than `timeout` seconds.
platform::Task<bool> WallpaperTransitionOverlay::present(WallpaperTransitionFrame frame, double timeout) {
    std::weak_ptr<WallpaperTransitionOverlay> weak = weak_from_this();
    // Built outside the coroutine's own lambdas: see CallbackAwaiter.
    platform::CallbackAwaiter<bool>::Start start = [weak, frame, timeout](platform::CallbackAwaiter<bool>::Deliver deliver)
        -> std::function<void()> {
        struct Attempt {
            Once once;
            std::shared_ptr<platform::Timer> limit;
        };
        auto attempt = std::make_shared<Attempt>();
        // Both answers come on the main loop: the presented callback and the time limit.
        auto resume = [attempt, deliver](bool value) {
            // The presented callback and the time limit race each other. The first to arrive takes
            // the answer and the other is ignored, as the coroutine may be resumed just once.
            if (!attempt->once.take()) return;
            if (attempt->limit) attempt->limit->invalidate();
            deliver(value, nullptr);
        };
        auto self = weak.lock();
        // A draw that fails will bring no callback, so the answer is given here instead of waiting
        // for the time limit.
        if (!self || !self->draw(frame, resume)) {
            resume(false);
            return [] {};
        }
        attempt->limit = platform::RunLoop::main().addTimer(std::max(timeout, 0.0), false, [resume] { resume(false); });
        return [attempt] {
            if (attempt->limit) attempt->limit->invalidate();
        };
    };
    co_return co_await platform::awaitCallback<bool>(std::move(start));
}

// Resolves to true when an opaque frame is on the glass, so the wallpaper underneath can change
// unseen. Before the effect that frame is the old picture (progress 0). During a run an opaque
// frame already serves, and in the fade the new picture is brought back to full alpha.
platform::Task<bool> WallpaperTransitionOverlay::cover(double timeout) {
    if (isDone_) co_return false;
    float progress = 0;
    if (clock.start()) {
        if (shown_.alpha >= 1) {
            note("cover: already on the glass");
            co_return true;
        }
        progress = 1;  // fading: the new picture of the current run, at full alpha
    }
    const WallpaperTransitionFrame covering = frame(progress, 1);
    std::weak_ptr<WallpaperTransitionOverlay> weak = weak_from_this();
    const double t0 = now();
    int tries = 1;
    while (true) {
        bool onGlass = false;
        {
            // No strong reference is kept across the wait for the glass, so the overlay may be
            // destroyed meanwhile. It is locked again afterwards, before any member is used.
            auto self = weak.lock();
            if (!self) co_return false;
        }
        // Each try gets what is left of the whole limit: with a timeout of 0.5 and 0.12 s gone,
        // 0.38 s.
        onGlass = co_await present(covering, t0 + timeout - now());
        auto self = weak.lock();
        if (!self) co_return false;
        if (onGlass) {
            note(overlayLine("cover on glass after %.0f ms, %d tries", (now() - t0) * 1000, tries));
            co_return true;
        }
        try {
            // Without a free drawable `present` answers at once, so the pause keeps the loop from
            // spinning and lets the main loop run.
            co_await platform::sleepFor(0.008);
        } catch (const platform::CancellationError&) {
            // A cancelled sleep counts as slept.
        }
        if (isDone_) break;
        ++tries;
        // Tested after a try, so even a timeout of 0 makes one attempt.
        if (now() >= t0 + timeout) break;
    }
    note(overlayLine("cover not confirmed after %.0f ms, %d tries", (now() - t0) * 1000, tries));
    co_return false;
}

// ---- the effect -----------------------------------------------------------------------------

void WallpaperTransitionOverlay::begin(const WallpaperTransitionPlan& plan, double t) {
    if (isDone_) return;
    // A clock that has already started means this call replaces a running effect.
    const bool skip = clock.start().has_value();
    if (skip) {
        // A newer picture replaces the one on screen: start again from a still of the frame shown.
        std::shared_ptr<gpu::Texture> still;
        std::shared_ptr<gpu::CommandBuffer> commands;
        if (pending && pending->texture && from_ && to_) {
            const bool mipmapped = plan.effect == WallpaperTransitionEffect::dissolve && !plan.simple;
            auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, pixelSize_.width,
                                                       pixelSize_.height, mipmapped);
            // The still is drawn into first and then read as the old picture of the next run, so
            // it needs both uses.
            d.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
            d.storageMode = gpu::StorageMode::privateStorage;
            still = renderer_->device()->makeTexture(d);
            if (still) still->setLabel("wallpaper transition snapshot");
            commands = still ? renderer_->queue()->makeCommandBuffer() : nullptr;
        }
        // With nothing to start again from, the overlay closes and the desktop shows as it is.
        if (!commands) {
            finish("skip without a still of the frame shown");
            return;
        }
        commands->setLabel("wallpaper transition snapshot");
        // Must be encoded before the ink, seed, textures and plan change below, since `frame`
        // reads them and the still has to match what is on screen. At progress 0.4 it is the old
        // run's image at 0.4, and its alpha of 1 makes a half-faded frame opaque again.
        renderer_->encode(*commands, frame(shown_.progress, 1), from_, to_, still);
        if (still->mipmapLevelCount() > 1) {
            // In the same command buffer and after the drawing, so the smaller levels are made
            // from the finished still.
            if (auto blit = commands->makeBlitCommandEncoder()) {
                blit->generateMipmaps(still);
                blit->endEncoding();
            }
        }
        commands->commit();
        from_ = still;
        to_ = pending->texture;
        ink_ = pending->ink;
        pending.reset();
        seed_ = wallpaperTransitionSeed();
    }
    clock.begin(t, plan);
    trace_ = {};
    // The new picture is held until both the effect and the settling time are over. With a
    // duration of 1.2, a settle of 2.0 and a fade of 0.4, the wake-up comes at t + 2.0 and the
    // time limit 2.9 s from now.
    const double hold = std::max(plan.duration, plan.settle);
    schedule(hold + plan.fade + 0.5);
    scheduleWake(t + hold);
    poke();
    note(overlayLine("begin %s %.2f s, settle %.2f s, fade %.2f s%s", std::string(name(plan.effect)).c_str(), plan.duration,
                plan.settle, plan.fade, skip ? ", from the frame shown (skip)" : ""));
}

void WallpaperTransitionOverlay::tick(const FrameTick& tick) {
    if (isDone_) return;
    // Uses the time the frame is meant to appear, not the present moment, so the motion matches
    // what is seen.
    const auto phase = clock.phase(tick.targetTimestamp);
    using Kind = WallpaperTransitionPhase::Kind;
    switch (phase.kind) {
    case Kind::covering: return;  // the covering frame stays
    case Kind::running:
        drawEffect(frame(float(phase.value), 1));
        // Frames come only while they are asked for, so each one drawn requests the next.
        poke();
        return;
    case Kind::holding:
        // One full frame of the new picture; without a drawable now, the next frame tries again.
        if ((shown_.progress < 1 || shown_.alpha < 1) && !draw(frame(1, 1), {})) poke();
        // Logged once per run, and not while the clock is held.
        if (!trace_.loggedHold && !clock.held) {
            trace_.loggedHold = true;
            const double hold = clock.start() ? std::max(clock.plan().duration, clock.plan().settle) * 1000 : 0;
            note(overlayLine("effect over%s: %d frames drawn, %d seen on the glass; holding the new picture until %.0f ms",
                        setSuffix().c_str(), trace_.frames, trace_.onGlass, hold));
        }
        // No poke: the frames lapse while the picture holds; the wake-up brings them back.
        return;
    case Kind::fading: {
        auto server = env_.server ? env_.server : platform::WindowServer::sharedPointer();
        if (!server->hasCompositor()) {
            // Nothing composites the window's alpha: the fade could not show. The same picture is
            // on the desktop underneath by now.
            note("fade: no compositing manager, closing at the fade's start" + setSuffix());
            finish("faded out");
            return;
        }
        if (!trace_.loggedFade) {
            trace_.loggedFade = true;
            note("fade" + setSuffix());
        }
        // A missing drawable needs no retry of its own: the poke brings another frame, with the
        // alpha of its own time.
        draw(frame(1, float(phase.value)), {});
        poke();
        return;
    }
    case Kind::done: finish("faded out"); return;
    }
}

// ---- timers ---------------------------------------------------------------------------------

void WallpaperTransitionOverlay::schedule(double after) {
    if (fallback_) fallback_->invalidate();
    // At least 50 ms, so the limit can't fire right away for a zero or negative delay.
    const double delay = std::max(after, 0.05);
    fallbackAt_ = now() + delay;
    std::weak_ptr<WallpaperTransitionOverlay> weak = weak_from_this();
    // Runs on the main loop and not on frames, so the window goes away even when the scheduler
    // delivers none, as on a display that is asleep.
    fallback_ = platform::RunLoop::main().addTimer(delay, false, [weak] {
        if (auto self = weak.lock()) self->finish("time limit, no frame came");
    });
}

// `at` is a point on the overlay's clock, not a delay; one already past fires on the next turn of
// the loop. The wake-up restarts the frames that lapsed during the hold, without which the fade
// wouldn't begin until the time limit closed the window.
void WallpaperTransitionOverlay::scheduleWake(double at) {
    cancelWake();
    wakeAt_ = at;
    std::weak_ptr<WallpaperTransitionOverlay> weak = weak_from_this();
    wake_ = platform::RunLoop::main().addTimer(std::max(at - now(), 0.0), false, [weak] {
        if (auto self = weak.lock()) {
            self->wakeAt_.reset();
            self->poke();
        }
    });
}

void WallpaperTransitionOverlay::cancelWake() {
    if (wake_) wake_->invalidate();
    wake_.reset();
    wakeAt_.reset();
}

bool WallpaperTransitionOverlay::hasWake() const { return wake_ && wake_->isValid(); }
bool WallpaperTransitionOverlay::hasTimeLimit() const { return fallback_ && fallback_->isValid(); }

// ---- the end --------------------------------------------------------------------------------

void WallpaperTransitionOverlay::finish(const std::string& reason) {
    if (isDone_) return;
    // Set before the teardown, so a call that comes back here from one of the steps returns at
    // once.
    isDone_ = true;
    if (fallback_) fallback_->invalidate();
    fallback_.reset();
    fallbackAt_.reset();
    cancelWake();
    // Frames stop first, then the swapchain goes, and the window last, so nothing draws to a
    // window that is closed.
    if (subscription_) {
        if (auto scheduler = subscription_->scheduler().lock()) scheduler->remove(subscription_);
        subscription_.reset();
    }
    if (view_) view_->detach();
    if (window_) {
        window_->orderOut();
        window_->close();
    }
    from_.reset();
    to_.reset();
    pending.reset();
    if (renderer_) renderer_->releaseLevels();
    note("done (" + reason + ")" + setSuffix() + "; " + std::to_string(trace_.frames) + " effect frames drawn, " +
         std::to_string(trace_.onGlass) + " seen on the glass, " + std::to_string(trace_.missed) +
         " without a drawable");
    // Moved out and called last: it runs at most once, and it may drop the last reference to the
    // overlay, since no member is used after it.
    if (auto done = std::move(onDone)) {
        onDone = nullptr;
        done();
    }
}

// Before the effect there is nothing to play out, so the overlay ends at once. Later it drops any
// waiting picture and runs to its normal end, which avoids a visible jump.
void WallpaperTransitionOverlay::abandon(const std::string& reason) {
    if (isDone_) return;
    if (!clock.start()) {
        finish(reason);
        return;
    }
    pending.reset();
    // Lifted before the fade's start is read below, as the clock takes the hold into account.
    clock.held = false;
    // With a start at 10.0, a hold of 2.0 and a fade of 0.4 the end is 12.4; called at 11.0, the
    // new time limit is 1.9 s.
    const auto end = *clock.start() + std::max(clock.plan().duration, clock.plan().settle) + clock.plan().fade;
    schedule(std::max(end - now(), 0.0) + 0.5);
    scheduleWake(*clock.fadeStart());
    poke();
    note("released (" + reason + "): ends on its own timeline");
}

}  // namespace tolvin
