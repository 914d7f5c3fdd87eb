#pragma once
// The surface a lyrics scene draws into: a drawable layer (BGRA premultiplied, three drawables,
// timed presentation, never waiting for a drawable) shown among views through a
// `ui::DrawableView` that clicks pass through. The scene gives it a renderer and calls `draw`
// from its frame step; a false answer means "not drawn, ask again on the next tick".
//
//   ConstellationView surface;
//   surface.setRenderer(renderer);
//   surface.setFrameSize({400, 120});
//   surface.setScale(2.0, 1.0);      // the window's backing scale, the view's scale inside it
//   ZStack({background, surface.view()});
//   bool drawn = surface.draw(instances, look, presentAt);
//
// Main thread, except the presented handlers, which touch only the gate under its lock.
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "app/Rendering/LyricsRenderer.h"
#include "core/Geometry/Geometry.h"
#include "core/Rendering/DrawableGate.h"
#include "platform/gpu/Layer.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/DrawableView.h"

namespace platform {
class Window;
}

namespace tolvin {

class ConstellationView {
public:
    static constexpr int maximumDrawableCount = 3;

    // `clock` times the gate and presentations (a virtual one in tests).
    explicit ConstellationView(std::shared_ptr<platform::Clock> clock = nullptr,
                               std::shared_ptr<platform::gpu::Device> device = nullptr);

    void setRenderer(std::shared_ptr<LyricsRenderer> renderer) { renderer_ = std::move(renderer); }
    const std::shared_ptr<LyricsRenderer>& renderer() const { return renderer_; }

    // The part of the view the words fill (points, y down); empty: the whole view.
    Rect content{};

    // The first frame of a surface that has shown none is drawn at half the backing scale (a
    // quarter of the pixels), the next at the full one: on a CPU driver the first picture then
    // costs the device a quarter as long. Set before the view joins its window.
    void setDraftsFirstFrame(bool drafts);
    // Drawing at half scale for the first frame.
    bool isDraft() const { return draft_; }
    // Once the draft frame is shown: back to the full scale, true if it changed (the owner asks
    // for a frame). Main thread.
    bool leaveDraftIfShown();

    // The view's size in points.
    void setFrameSize(Size size);
    Size frameSize() const { return size_; }
    // The window's backing scale (none or not above 0: 2) and how much the view is scaled inside
    // its window (none: 1; below 1 in a shrunken preview, floored at 0.1).
    void setScale(std::optional<double> windowBackingScale, std::optional<double> scaleInWindow);
    // Pixels per point of the drawable.
    double backingScale() const { return backingScale_; }
    void updateDrawableSize();

    // The window the view is shown in (hosts set it when the view joins or leaves one).
    void setWindow(std::weak_ptr<platform::Window> window);
    bool isInWindow() const { return !window_.expired(); }
    std::shared_ptr<platform::Window> window() const { return window_.lock(); }

    // Clicks fall through to what lies beneath.
    bool hitTest(Point) const { return false; }

    // Not drawn (false) while the drawable's size has changed and frames of the old size are still
    // on their way to the screen.
    bool draw(std::span<const SceneInstance> instances, const FrameLook& look, std::optional<double> presentAt);
    // Whether a frame of `look` whose flowing colours alone moved would change the picture shown by a
    // step of 8 bits somewhere (true when it cannot tell).
    bool flowShowsAStep(const FrameLook& look) const;
    // Nothing drawn yet: the renderer's targets for the drawable's size are made now, so the first
    // frame finds them.
    void prepare(const FrameLook& look);

    const std::shared_ptr<platform::gpu::DrawableLayer>& layer() const { return layer_; }
    const std::shared_ptr<platform::ui::DrawableSurface>& surface() const { return surface_; }
    // The picture among other views, click-through.
    platform::ui::View view() const;
    // Drawables handed out and not yet shown, as the gate counts them.
    int waiting() const;

private:
    struct Gate {
        std::mutex lock;
        DrawableGate gate;
        // No frame shown since the view joined a window: one frame at a time until one is.
        bool awaitingFirst = false;
    };

    std::shared_ptr<platform::Clock> clock_;
    std::shared_ptr<LyricsRenderer> renderer_;
    std::shared_ptr<platform::gpu::DrawableLayer> layer_;
    std::shared_ptr<platform::ui::DrawableSurface> surface_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    Size size_{};
    std::optional<double> windowScale_;
    std::optional<double> scaleInWindow_;
    double backingScale_ = 2;
    std::pair<std::int32_t, std::int32_t> drawnSize_{};  // of the last drawable asked for
    bool draftsFirst_ = false;
    bool draft_ = false;
    std::weak_ptr<platform::Window> window_;
};

}  // namespace tolvin
