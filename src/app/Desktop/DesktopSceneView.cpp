/*
 * Runs the desktop scene in a window: it steps the motion, decides whether a frame is needed, and
 * asks the renderer to draw it into the view's own drawable layer. Changes to size, style, cover
 * or visibility go through poke, which wakes the frame subscription; frameStep then advances,
 * draws, and pokes again until a settled picture has been drawn. moveToWindow must come first,
 * since without a subscription poke wakes nothing. The gate, shared with the drawables' presented
 * handlers, is guarded by its own lock.
 */
#include "app/Desktop/DesktopSceneView.h"

#include <algorithm>
#include <cmath>

#include "app/Rendering/ShaderLibrary.h"
#include "platform/windows/WindowNotifications.h"
#include "platform/windows/WindowServer.h"
#include "platform/windows/X11WindowServer.h"

namespace tolvin {

namespace gpu = platform::gpu;

// The view must be owned by a shared_ptr, because its notification and frame callbacks are built
// on weak_from_this.
std::shared_ptr<DesktopSceneView> DesktopSceneView::make(DesktopSceneStyle style, DesktopMotion motion,
                                                         std::function<DesktopMotion::Inputs()> inputs,
                                                         Environment environment) {
    return std::make_shared<DesktopSceneView>(Private{}, style, std::move(motion), std::move(inputs),
                                              std::move(environment));
}

DesktopSceneView::DesktopSceneView(Private, DesktopSceneStyle style, DesktopMotion motion,
                                   std::function<DesktopMotion::Inputs()> inputs, Environment environment)
    : style_(style), motion_(std::move(motion)), inputs_(std::move(inputs)), env_(std::move(environment)) {
    // Clock and device may be left out of the environment. They are filled in before the layer is
    // built, since it takes both.
    if (!env_.clock) env_.clock = platform::currentClock();
    if (!env_.device) env_.device = ShaderLibrary::device();
    layer_ = std::make_shared<gpu::DrawableLayer>(env_.device, env_.clock);
    layer_->setPixelFormat(gpu::PixelFormat::bgra8Unorm);
    layer_->setMaximumDrawableCount(maximumDrawableCount);
    // The gate decides when to ask; a request never waits.
    layer_->setNextDrawableTimeout(0);
}

DesktopSceneView::~DesktopSceneView() { stop(); }

double DesktopSceneView::now() const { return env_.clock->mediaTime(); }

// Looked up on each call and not stored, so the view does not keep a renderer alive after
// dropShared.
std::shared_ptr<DesktopSceneRenderer> DesktopSceneView::renderer() const {
    return env_.renderer ? env_.renderer() : DesktopSceneRenderer::shared();
}

void DesktopSceneView::moveToWindow(std::shared_ptr<platform::Window> window) {
    // The old window's subscription, observers and swapchain go before the new window is recorded.
    // A null window stops there and leaves the view detached.
    stop();
    swapchain_.reset();
    window_ = window;
    if (!window) return;
    // A window of the X server shows this picture alone, straight from the GPU.
    if (auto* x11 = dynamic_cast<platform::X11WindowServer*>(window->server()); x11 && env_.device) {
        const auto native = x11->nativeWindow(window->windowNumber());
        if (native.xcbConnection && native.window) {
            x11->setPresentedElsewhere(window->windowNumber(), true);
            swapchain_ = gpu::SwapchainLayer::make(layer_, native.xcbConnection, native.window);
        }
    }
    // Forgetting the last outline makes updateOutline set it on the new window even when style and
    // size are unchanged.
    outlineFrom_.reset();
    updateOutline();
    subscribe();
    // The observers and the subscription hold the view weakly, so they do not keep it alive, and a
    // late callback does nothing.
    std::weak_ptr<DesktopSceneView> weak = weak_from_this();
    auto& centre = platform::NotificationCenter::defaultCenter();
    observers_.push_back(centre.addObserver(
        platform::windowDidChangeOcclusionStateNotification, {},
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->occlusionChanged();
        },
        window.get()));
    observers_.push_back(centre.addObserver(
        platform::windowDidChangeFrameNotification, {},
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->screenMaybeChanged();
        },
        window.get()));
}

void DesktopSceneView::subscribe() {
    auto window = window_.lock();
    if (!window) return;
    // Any earlier subscription is removed first, so the view never has two ticking it at once.
    endSubscription();
    const auto screen = window->screen();
    std::weak_ptr<DesktopSceneView> weak = weak_from_this();
    auto scheduler = env_.scheduler ? env_.scheduler : FrameScheduler::sharedPointer();
    subscription_ = scheduler->subscribe(subscriptionName, screen, window, DesktopSceneRate::full, FrameRole::desktop,
                                         [weak](const FrameTick& tick) {
                                             if (auto self = weak.lock()) self->frameStep(tick);
                                         });
    subscribedDisplay_ = subscription_->displayID;
    // Timestamps from the former subscription must not be compared with the new one's, so the next
    // step starts from the default interval.
    lastTimestamp_.reset();
    updateDrawableSize();
    poke(true);
}

void DesktopSceneView::endSubscription() {
    if (!subscription_) return;
    // The scheduler may already be gone, in which case there is nothing to be removed from and the
    // view just drops its handle.
    if (auto scheduler = subscription_->scheduler().lock()) scheduler->remove(subscription_);
    subscription_.reset();
    subscribedDisplay_.reset();
}

void DesktopSceneView::screenMaybeChanged() {
    auto window = window_.lock();
    if (!window) return;
    // Done before the early return, because the backing scale can differ even when the
    // subscription stays.
    updateDrawableSize();
    const auto screen = window->screen();
    // Frame changes also arrive for plain moves and resizes; the subscription is kept as long as
    // the window remains on the display it was made for.
    if (subscription_ && screen && screen->displayNumber == subscribedDisplay_) return;
    subscribe();
}

void DesktopSceneView::occlusionChanged() {
    auto window = window_.lock();
    if (!window) return;
    if (window->occlusionVisible()) {
        // Without this the first step after being hidden would span the whole hidden time and the
        // motion would jump.
        lastTimestamp_.reset();
        poke(false);
    } else if (removing_) {
        // A leaving view that gets hidden has no visible exit left to play, so it finishes at
        // once.
        gone();
    }
}

void DesktopSceneView::gone() {
    if (onGone) onGone();
}

// Leaves window_ and the swapchain alone; moveToWindow replaces those. Calling it twice is
// harmless, as endSubscription returns early without a subscription.
void DesktopSceneView::stop() {
    endSubscription();
    observers_.clear();
}

void DesktopSceneView::setFrameSize(Size size) {
    size_ = size;
    updateDrawableSize();
    updateOutline();
}

void DesktopSceneView::updateOutline() {
    auto window = window_.lock();
    if (!window) return;
    // The slide shapes the outline for the sleeve style alone. It is kept as an int, so steps that
    // leave that value equal do not set the window's outline again, though frameStep calls this on
    // every tick that goes on to draw.
    const int reach = style_ == DesktopSceneStyle::sleeve ? DesktopSceneStyles::slideOffset(motion_.slide.value) : 0;
    const auto from = std::tuple{style_, reach, size_.width, size_.height};
    if (outlineFrom_ == from) return;
    outlineFrom_ = from;
    window->setOutline(DesktopSceneStyles::outline(style_, size_, motion_.slide.value));
}

// Tries the window's own screen, then the server's main screen, then falls back to 2; a factor of
// zero or less counts as missing.
double DesktopSceneView::backingScale() const {
    if (auto window = window_.lock())
        if (auto screen = window->screen(); screen && screen->backingScaleFactor > 0) return screen->backingScaleFactor;
    if (auto window = window_.lock(); window && window->server())
        if (auto main = window->server()->mainScreen(); main && main->backingScaleFactor > 0)
            return main->backingScaleFactor;
    return 2;
}

void DesktopSceneView::updateDrawableSize() {
    const double scale = backingScale();
    // Fractions are cut off: at scale 1.5 a width of 333 gives 499.5 and so 499 pixels. The floor
    // of 1 keeps an empty view from asking for a zero-sized drawable.
    const auto w = std::int32_t(std::max(scale * size_.width, 1.0));
    const auto h = std::int32_t(std::max(scale * size_.height, 1.0));
    if (layer_->drawableSize() == std::pair{w, h}) return;
    layer_->setDrawableSize(w, h);
    // Reached just when the pixel size changed, and what was drawn at the old size has to be drawn
    // again.
    poke(true);
}

void DesktopSceneView::poke(bool force) {
    if (force) needsDraw_ = true;
    if (!needsDraw_) {
        // A copy is stepped by zero time with the current inputs to see whether they would set the
        // motion going; motion_ itself is untouched. If the copy is settled, there is no reason to
        // wake up.
        DesktopMotion probe = motion_;
        probe.step(0, inputs_());
        if (probe.isSettled()) return;
    }
    if (subscription_) subscription_->poke();
}

void DesktopSceneView::restyle(DesktopSceneStyle style) {
    // Choosing a style during an exit cancels it: the next frameStep passes present as true again.
    removing_ = false;
    // A fully shown scene drops from 1 to 0.9, while one at 0.4 stays there. With reduced motion
    // the value is left alone.
    if (!inputs_().reduceMotion) motion_.appear.value = std::min(motion_.appear.value, 0.9);
    style_ = style;
    updateOutline();
    poke(true);
}

void DesktopSceneView::leave() {
    removing_ = true;
    // A visible window plays the exit: frameStep steps with present false until the motion is
    // gone, then calls gone(). A hidden or closed one reports it immediately.
    auto window = window_.lock();
    if (window && window->isVisible() && window->occlusionVisible()) poke(true);
    else gone();
}

void DesktopSceneView::show(DesktopSceneCover::Change change, const platform::ImageRef& image, double at) {
    if (change == DesktopSceneCover::Change::none) return;
    auto r = renderer();
    // Returning before cover is touched keeps the cover's state and the renderer's textures in
    // step.
    if (!r) return;
    const bool art = cover.showsArt();
    const platform::ImageRef shown = art ? image : nullptr;
    // The cover's hold supplies the key, which the renderer compares to skip an upload it has
    // already made.
    const auto& current = cover.hold.current();
    r->setArtwork(shown, current ? std::optional<std::string>(current->key) : std::nullopt,
                  change == DesktopSceneCover::Change::crossfade);
    const DesktopScenePalette palette =
        shown ? DesktopScenePalette(CoverPalette(samples(*shown), std::nullopt, 0)) : DesktopScenePalette::neutral();
    // Textures were swapped above, so by the time the fade starts the old cover is already the
    // outgoing one.
    cover.show(palette, change, at);
    poke(true);
}

// Shrinks the cover to 24 x 24, so at most 576 colours feed the palette however large the image
// is.
std::vector<PaletteColor> DesktopSceneView::samples(const platform::Image& image) {
    std::vector<PaletteColor> out;
    if (image.width() <= 0 || image.height() <= 0) return out;
    platform::ImageRef small = platform::resized(image, 24, 24);
    if (!small) return out;
    out.reserve(576);
    const std::uint8_t* p = small->pixels();
    for (int i = 0; i < small->width() * small->height(); ++i, p += 4) {
        const double a = p[3] / 255.0;
        // Pixels at most half opaque are left out: alpha 127 is dropped, 128 kept. This also keeps
        // the divisions below away from zero.
        if (a <= 0.5) continue;
        // The bytes are premultiplied, so dividing by alpha restores the colour: a byte of 100 at
        // alpha 200 gives 0.5.
        out.emplace_back(p[0] / 255.0 / a, p[1] / 255.0 / a, p[2] / 255.0 / a);
    }
    return out;
}

DesktopUniforms DesktopSceneView::uniforms(double scale, const std::optional<DesktopMotion>& motion) const {
    // One reading of the clock serves both palette and fade, so they belong to the same moment.
    const double t = now();
    auto r = renderer();
    DesktopUniforms u;
    u.size = size_;
    u.scale = scale;
    u.motion = motion ? *motion : motion_;
    u.palette = cover.paletteAt(t);
    // The cover may want art whose upload failed, so the texture itself is checked too. Outside a
    // fade the mix is 1, the new cover alone.
    u.hasArt = cover.showsArt() && r && r->art();
    u.margin = DesktopSceneStyles::margin(style_);
    u.fade = cover.isFading() ? cover.mix(t) : 1;
    u.outgoingHasArt = cover.isFading() && cover.outgoingHadArt() && r && r->outgoing();
    return u;
}

// True means that frameStep need not retry, which includes having no renderer or no area to draw
// in; false asks for another try on the next tick.
bool DesktopSceneView::draw(std::optional<double> presentAt) {
    auto r = renderer();
    if (!r) return true;
    if (!(size_.width > 1 && size_.height > 1)) return true;
    updateDrawableSize();
    const double t = now();
    {
        std::lock_guard guard(gate_->lock);
        if (!gate_->gate.mayAsk(t, layer_->maximumDrawableCount())) return false;
    }
    // Two unfinished frames are the limit. This is checked before asking the layer, so such a
    // refusal is not recorded in the gate.
    if (r->inFlight() > 1) return false;
    auto drawable = layer_->nextDrawable();
    {
        std::lock_guard guard(gate_->lock);
        // The gate is told how long the request took and whether it yielded a drawable. The lock
        // is not held during the request itself.
        gate_->gate.asked(t, now() - t, drawable != nullptr);
    }
    if (!drawable) return false;
    // The handler captures the gate and clock instead of the view, so it does not depend on the
    // view still existing.
    drawable->addPresentedHandler([gate = gate_, clock = env_.clock](gpu::Drawable&) {
        std::lock_guard guard(gate->lock);
        gate->gate.shown(clock->mediaTime());
    });
    if (!r->draw(style_, uniforms(backingScale()), drawable, presentAt)) {
        // A drawable that will not be presented is handed back to the layer.
        drawable->giveBack();
        return false;
    }
    ++framesDrawn_;
    // Keeps the last two target times, oldest first.
    recentTargets_ = {recentTargets_[1], presentAt.value_or(t)};
    return true;
}

void DesktopSceneView::frameStep(const FrameTick& tick) {
    // The first step after a pause has no earlier timestamp and counts as a sixtieth of a second.
    const double dt = lastTimestamp_ ? tick.timestamp - *lastTimestamp_ : 1.0 / 60;
    lastTimestamp_ = tick.timestamp;
    DesktopMotion::Inputs in = inputs_();
    in.present = !removing_;
    motion_.step(dt, in);
    if (motion_.isGone()) {
        // onGone may release the view's owner; the subscription's callback holds a strong
        // reference until this step returns.
        gone();
        return;
    }
    updateOutline();
    // When the fade ends the outgoing texture is released, and one more frame is forced to show
    // the new cover alone.
    if (cover.isFading() && cover.settle(now())) {
        if (auto r = renderer()) r->dropOutgoing();
        needsDraw_ = true;
    }
    const bool settled = motion_.isSettled() && !cover.isFading();
    if (subscription_) subscription_->setMaxFPS(DesktopSceneRate::fps(style_, motion_, cover.isFading()));
    // Nothing moves, nothing was requested and the resting picture has been drawn, so the view
    // goes quiet until the next poke.
    if (settled && !needsDraw_ && settledOnScreen_) {
        lastTimestamp_.reset();
        return;
    }
    if (draw(tick.targetTimestamp)) {
        needsDraw_ = false;
        // Recorded after a successful draw only, so a settled motion whose last frame was refused
        // keeps poking below until that frame gets through.
        settledOnScreen_ = settled;
    }
    if (needsDraw_ || !settled || !settledOnScreen_) {
        if (subscription_) subscription_->poke();
    } else {
        lastTimestamp_.reset();
    }
}

int DesktopSceneView::waiting() const {
    // Presented handlers update the gate under this lock, so reading it takes the lock too.
    std::lock_guard guard(gate_->lock);
    return gate_->gate.waiting();
}

}  // namespace tolvin
