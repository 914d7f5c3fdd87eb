#pragma once
// A headphone model as a small live picture among views: the stage drawn into a drawable layer
// only when something changes or while the model turns, paced by the frame scheduler, and shown
// through a click-through `ui::DrawableView`. HeadphoneModelBadge (HeadphoneModelBadge.h) is what
// callers use; it keeps one of these in view state.
//
//   auto view = HeadphoneModelView::make(HeadphoneModelKind::overEar, HeadphoneMotion::loop, host);
//   view->onReady = [] { ... the first frame is on screen ... };
//   view->moved();                       // the host's window is there now
//   view->setFrame(size, scale);          // from layout
//   Canvas([view](Canvas& c, Size s) { view->paint(c, s); });
//
// Main thread. The renderer is built and warmed off it; its completion comes back through the
// main queue and finds the view through a weak reference. Frames never wait for the device on
// the main thread: a draw commits its frame and returns, the window keeps showing the last
// finished picture, and the new one is taken (and `frames` moves) when its presentation comes
// back through the main queue. At most `maximumFramesInFlight` frames are out at once; a frame
// asked for meanwhile waits for the next completion, and only its latest angle is drawn.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/Headphones/HeadphoneModelRenderer.h"
#include "app/Headphones/HeadphoneMotion.h"
#include "core/Headphones/HeadphoneModel.h"
#include "platform/gpu/Layer.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/DrawableView.h"
#include "platform/ui/Environment.h"

namespace tolvin {

// Where model views live: the window they are shown in (none: not on screen), the frame clock
// (none: the shared one) and the device (none: the shader library's, asked only when a model view
// is made). Hosts put it in the environment under `headphoneModelHostKey`.
class HeadphoneModelView;

struct HeadphoneModelHost {
    std::function<std::shared_ptr<platform::Window>()> window;
    std::function<std::shared_ptr<FrameScheduler>()> frames;
    std::function<std::shared_ptr<platform::gpu::Device>()> device;
    std::function<std::shared_ptr<platform::gpu::Library>()> library;
    // The queue frames are committed to (none: one shared by every model view of the device).
    std::function<std::shared_ptr<platform::gpu::CommandQueue>()> queue;
    // Told of each view made here, so that tests can wait for its frames to come back.
    std::function<void(const std::shared_ptr<HeadphoneModelView>&)> made;
};
extern const platform::ui::EnvironmentKey<HeadphoneModelHost> headphoneModelHostKey;

class HeadphoneModelView : public std::enable_shared_from_this<HeadphoneModelView> {
public:
    static constexpr int maximumDrawableCount = 3;
    // Fewer than the drawables: a new frame always finds one free without waiting.
    static constexpr int maximumFramesInFlight = 2;

    // Builds the stage with the kind's model at rest and, when there is a device, starts
    // preparing the renderer.
    static std::shared_ptr<HeadphoneModelView> make(HeadphoneModelKind kind, HeadphoneMotion motion,
                                                    HeadphoneModelHost host);
    ~HeadphoneModelView();
    HeadphoneModelView(const HeadphoneModelView&) = delete;
    HeadphoneModelView& operator=(const HeadphoneModelView&) = delete;

    HeadphoneModelKind kind() const { return kind_; }
    HeadphoneMotion motion() const { return animator_->motion(); }
    // Another model, at rest; the motion begins again.
    void setKind(HeadphoneModelKind kind);
    // Another motion begins from the rest pose.
    void setMotion(HeadphoneMotion motion);

    // Called once, after the first frame is on the surface (through the main queue).
    std::function<void()> onReady;

    // The host's window may have changed: joining one sizes the drawable and restarts the motion;
    // leaving it stops the frames.
    void moved();
    // The view's size in points and the window's backing scale, as its drawing sees them.
    void setFrame(platform::Size size, std::optional<double> backingScale);
    // Stops the frames (the view leaves its host).
    void stop();

    // Draws the latest frame (the layout gives the size through setFrame).
    void paint(platform::Canvas& canvas, platform::Size size);

    bool hasRenderer() const { return renderer_ != nullptr; }
    bool prepared() const { return prepared_; }
    bool drewOnce() const { return drewOnce_; }
    bool subscribed() const { return animator_->subscribed(); }
    // Frames shown so far (their presentation came back); observed, so a view that reads it
    // draws each one.
    std::uint64_t frames() const { return frames_.get(); }
    // The angle of the last frame shown.
    std::optional<double> lastAngle() const { return lastAngle_; }
    // Frames committed whose presentation has not come back yet.
    int framesInFlight() const { return inFlight_; }
    // Whether an angle waits for a frame to come back before it is drawn.
    bool framePending() const { return wanted_.has_value(); }
    std::optional<std::pair<int, int>> drawableSize() const { return drawable_; }
    const HeadphoneStage& stage() const { return stage_; }
    const std::shared_ptr<platform::scene::Node>& model() const { return model_; }

private:
    struct Private {};

public:
    HeadphoneModelView(Private, HeadphoneModelKind kind, HeadphoneMotion motion, HeadphoneModelHost host);

private:
    void buildScene();
    void swapModel();
    void updateDrawableSize();
    void place();
    // Asks for the angle; draws it now unless the frames in flight are at the limit.
    void draw(double angle);
    void encodeWanted();
    void frameCameBack(double angle, bool shown);
    std::shared_ptr<platform::Window> window() const;

    HeadphoneModelKind kind_;
    HeadphoneModelHost host_;
    HeadphoneStage stage_;
    std::shared_ptr<platform::scene::Node> model_;
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<HeadphoneModelRenderer> renderer_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::shared_ptr<platform::gpu::DrawableLayer> layer_;
    std::shared_ptr<platform::ui::DrawableSurface> surface_;
    std::unique_ptr<HeadphoneModelAnimator> animator_;
    platform::Size size_{};
    std::optional<double> backingScale_;
    std::optional<std::pair<int, int>> drawable_;
    std::optional<double> lastAngle_;
    std::optional<double> wanted_;
    int inFlight_ = 0;
    platform::Observable<std::uint64_t> frames_{0};
    bool prepared_ = false;
    bool drewOnce_ = false;
    bool inWindow_ = false;
};

}  // namespace tolvin
