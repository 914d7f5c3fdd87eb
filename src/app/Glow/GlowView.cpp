#include "app/Glow/GlowView.h"

#include <cmath>

namespace tolvin {

namespace gpu = platform::gpu;

GlowView::GlowView(Size size, std::shared_ptr<gpu::Device> device, std::shared_ptr<platform::Clock> clock)
    : size_(size), clock_(clock ? std::move(clock) : platform::currentClock()),
      layer_(std::make_shared<gpu::DrawableLayer>(std::move(device), clock_)), gate_(std::make_shared<Gate>()) {
    layer_->setPixelFormat(gpu::PixelFormat::bgra8Unorm);
    layer_->setMaximumDrawableCount(3);
    // The gate decides when to ask; a request never waits.
    layer_->setNextDrawableTimeout(0);
    // Its shows are short (the window's copy) and its handler only tells the gate: shown where
    // the frame finished, without a hop to the layer's thread.
    layer_->setShowsOnQueueThread(true);
    // Every frame shown (or given back) tells the gate: one handler for all, none made per frame.
    layer_->setDrawablePresentedHandler([gate = gate_, clock = clock_](gpu::Drawable&) {
        std::lock_guard guard(gate->lock);
        gate->gate.shown(clock->mediaTime());
    });
}

gpu::DrawableLayer& GlowView::drawingLayer() {
    const double scale = windowScale_ && *windowScale_ > 0 ? *windowScale_ : 2;
    const auto w = std::int32_t(std::lround(std::max(size_.width, 0.0) * scale));
    const auto h = std::int32_t(std::lround(std::max(size_.height, 0.0) * scale));
    const auto over = [r = reduction_](std::int32_t v) { return (v + r - 1) / r; };
    if (layer_->drawableSize() != std::pair{over(w), over(h)}) layer_->setDrawableSize(over(w), over(h));
    return *layer_;
}

std::shared_ptr<gpu::Drawable> GlowView::freeDrawable(double now, std::optional<double>) {
    gpu::DrawableLayer& layer = drawingLayer();
    {
        std::lock_guard guard(gate_->lock);
        if (!gate_->gate.mayAsk(now, layer.maximumDrawableCount())) return nullptr;
    }
    const double start = clock_->mediaTime();
    auto drawable = layer.nextDrawable();
    const double took = clock_->mediaTime() - start;
    {
        std::lock_guard guard(gate_->lock);
        gate_->gate.asked(start, took, drawable != nullptr);
    }
    return drawable;
}

int GlowView::waiting() const {
    std::lock_guard guard(gate_->lock);
    return gate_->gate.waiting();
}

bool GlowView::isCautious(double now) const {
    std::lock_guard guard(gate_->lock);
    return gate_->gate.isCautious(now);
}

}  // namespace tolvin
