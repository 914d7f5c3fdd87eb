#pragma once
// One screen's glow picture: a drawable layer (BGRA premultiplied, at most 3 drawables, no waiting
// for one) whose requests a drawable gate throttles. The gate is behind a lock: presentations tell
// it from the layer's thread.
//
//   GlowView view({1280, 800}, device, clock);
//   if (auto drawable = view.freeDrawable(clock->mediaTime(), presentAt)) renderer->draw(record, drawable, presentAt);
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "core/Geometry/Geometry.h"
#include "core/Rendering/DrawableGate.h"
#include "platform/gpu/Layer.h"
#include "platform/runtime/Clock.h"

namespace tolvin {

class GlowView {
public:
    // `size` in points; `clock` gives media time (the current clock when null).
    GlowView(Size size, std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::Clock> clock = nullptr);

    const std::shared_ptr<platform::gpu::DrawableLayer>& layer() const { return layer_; }
    Size bounds() const { return size_; }
    void setBounds(Size size) { size_ = size; }
    // The backing scale of the window the view is in; none: not in a window (drawn at 2).
    void setWindowScale(std::optional<double> scale) { windowScale_ = scale; }
    bool isOpaque() const { return false; }
    // Each side of the drawables divided by this (1 or more), the window scaling them back up: a
    // soft picture needs fewer pixels shaded. Takes effect at the next drawable.
    void setReduction(int divisor) { reduction_ = std::max(divisor, 1); }
    int reduction() const { return reduction_; }

    // The layer brought up to date: its drawable size is the bounds times the backing scale, over
    // the reduction (rounded up).
    platform::gpu::DrawableLayer& drawingLayer();
    // A drawable, or none when the gate refuses or the layer has none free. The present time plays
    // no part in the decision. Its presented handler (shown or given back) tells the gate.
    std::shared_ptr<platform::gpu::Drawable> freeDrawable(double now, std::optional<double> presentAt = std::nullopt);

    int waiting() const;
    bool isCautious(double now) const;

private:
    Size size_;
    std::optional<double> windowScale_;
    int reduction_ = 1;
    std::shared_ptr<platform::Clock> clock_;
    std::shared_ptr<platform::gpu::DrawableLayer> layer_;
    struct Gate {
        std::mutex lock;
        DrawableGate gate;
    };
    std::shared_ptr<Gate> gate_;  // shared with the presented handlers, which may outlive the view
};

}  // namespace tolvin
