#include "app/Rendering/ConstellationView.h"

#include <algorithm>
#include <cmath>

#include "app/Rendering/ShaderLibrary.h"

namespace tolvin {

namespace gpu = platform::gpu;

ConstellationView::ConstellationView(std::shared_ptr<platform::Clock> clock, std::shared_ptr<gpu::Device> device)
    : clock_(clock ? std::move(clock) : platform::currentClock()) {
    // Asking while the driver is being made (a warm-up on a worker) would hold this thread, the
    // main one, until it is: the layer then gets the device at the first frame that finds it at
    // hand, and the window is made and shown meanwhile.
    if (!device && ShaderLibrary::deviceAtHand()) device = ShaderLibrary::device();
    const bool later = !device;
    layer_ = std::make_shared<gpu::DrawableLayer>(std::move(device), clock_);
    if (later)
        ShaderLibrary::whenDevice([weak = std::weak_ptr<gpu::DrawableLayer>(layer_)](std::shared_ptr<gpu::Device> made) {
            if (auto layer = weak.lock()) layer->setDevice(std::move(made));
        });
    layer_->setPixelFormat(gpu::PixelFormat::bgra8Unorm);
    layer_->setMaximumDrawableCount(maximumDrawableCount);
    // Never wait for a drawable: the gate keeps one in reserve, and a frame without one is retried.
    layer_->setAllowsNextDrawableTimeout(true);
    layer_->setNextDrawableTimeout(0);
    surface_ = platform::ui::DrawableSurface::attach(layer_);
    // The drawable follows this view's own scale (smaller inside a scaled-down window), never the
    // size the picture is drawn at: the two would undo each other.
    surface_->setSizesLayer(false);
    updateDrawableSize();
}

void ConstellationView::setWindow(std::weak_ptr<platform::Window> window) {
    window_ = std::move(window);
    if (window_.expired()) return;
    std::lock_guard guard(gate_->lock);
    gate_->awaitingFirst = true;
}

void ConstellationView::setDraftsFirstFrame(bool drafts) {
    draftsFirst_ = drafts;
    const bool draft = drafts && surface_->frameCount() == 0;
    if (draft == draft_) return;
    draft_ = draft;
    updateDrawableSize();
}

bool ConstellationView::leaveDraftIfShown() {
    if (!draft_ || surface_->frameCount() == 0) return false;
    draft_ = false;
    updateDrawableSize();
    return true;
}

void ConstellationView::setFrameSize(Size size) {
    size_ = size;
    updateDrawableSize();
}

void ConstellationView::setScale(std::optional<double> windowBackingScale, std::optional<double> scaleInWindow) {
    windowScale_ = windowBackingScale;
    scaleInWindow_ = scaleInWindow;
    updateDrawableSize();
}

void ConstellationView::updateDrawableSize() {
    double base = windowScale_.value_or(2);
    if (!(base > 0) || !std::isfinite(base)) base = 2;
    const double factor = scaleInWindow_.value_or(1);
    backingScale_ = factor > 0 && std::isfinite(factor) ? base * std::clamp(factor, 0.1, 1.0) : base;
    if (draft_) backingScale_ /= 2;
    const auto pixels = [&](double points) {
        const double p = backingScale_ * (std::isfinite(points) ? points : 0);
        return std::int32_t(std::clamp(p, 1.0, double(gpu::Device::maxTextureSide)));
    };
    const auto wanted = std::pair{pixels(size_.width), pixels(size_.height)};
    if (layer_->drawableSize() != wanted) layer_->setDrawableSize(wanted.first, wanted.second);
}

int ConstellationView::waiting() const {
    std::lock_guard guard(gate_->lock);
    return gate_->gate.waiting();
}

platform::ui::View ConstellationView::view() const {
    return platform::ui::DrawableView(surface_).allowsHitTesting(false);
}

void ConstellationView::prepare(const FrameLook& look) {
    if (!renderer_ || renderer_->sceneTarget() || !layer_->device()) return;
    const auto size = layer_->drawableSize();
    renderer_->prepareTargets(look, size.first, size.second);
}

bool ConstellationView::draw(std::span<const SceneInstance> instances, const FrameLook& look,
                             std::optional<double> presentAt) {
    // Nothing to draw with, or nothing to draw into: not worth another try.
    if (!renderer_) return true;
    if (!(size_.width > 1) || !(size_.height > 1)) return true;
    if (!layer_->device()) {
        if (!ShaderLibrary::deviceAtHand()) return false;  // still being made
        auto device = ShaderLibrary::device();
        if (!device) return true;
        layer_->setDevice(std::move(device));
    }

    const double t0 = clock_->mediaTime();
    const auto size = layer_->drawableSize();
    {
        std::lock_guard guard(gate_->lock);
        if (!gate_->gate.mayAsk(t0, layer_->maximumDrawableCount())) return false;
        // A drawable and targets of a new size are cleared by the device after the frames it
        // already has: asked for only once those are shown, this thread never waits for them.
        if (size != drawnSize_ && gate_->gate.waiting() > 0) return false;
        // The layer reads a frame back from the device's one queue: a second frame committed
        // meanwhile would run first, and the window's first picture would wait for both.
        if (gate_->awaitingFirst && gate_->gate.waiting() > 0) return false;
    }
    if (!renderer_->inFlight().try_acquire()) return false;
    auto drawable = layer_->nextDrawable();
    const double t1 = clock_->mediaTime();
    {
        std::lock_guard guard(gate_->lock);
        gate_->gate.asked(t0, t1 - t0, drawable != nullptr);
    }
    if (!drawable) {
        renderer_->inFlight().release();
        return false;
    }
    drawnSize_ = size;
    drawable->addPresentedHandler([gate = gate_, clock = clock_](gpu::Drawable&) {
        {
            std::lock_guard guard(gate->lock);
            gate->gate.shown(clock->mediaTime());
            gate->awaitingFirst = false;
        }
        // The frame variants wait for the first frame to be shown, not only drawn: its read-back
        // and display need the cores their compiles would take.
        LyricsRenderer::frameDrawn();
    });
    // While the pipelines are still being built nothing is drawn, but the first targets are made
    // meanwhile (once: a size that changes before then waits for the first frame).
    if (!renderer_->sceneTarget() && !LyricsRenderer::ready())
        renderer_->prepareTargets(look, drawable->texture()->width(), drawable->texture()->height());
    // The surface keeps the last frame shown: a frame on it is drawn where it changes.
    if (!renderer_->render(instances, look, drawable->texture(), drawable, presentAt, true, nullptr, layer_.get())) {
        // Not encoded: the drawable goes back unshown and the gate hears of it at once, so the
        // next tick may ask again instead of waiting out the gate's reset.
        drawable->giveBack();
        return false;
    }
    return true;
}

}  // namespace tolvin

namespace tolvin {

bool ConstellationView::flowShowsAStep(const FrameLook& look) const {
    if (!renderer_) return true;
    const auto [width, height] = layer_->drawableSize();
    return renderer_->flowShowsAStep(look, width, height);
}

}  // namespace tolvin
