#pragma once
// The desktop scene's drawing surface: a drawable layer (BGRA premultiplied, at most 3 drawables,
// never waiting for one) that the window it joins shows alone, through a swapchain on an X11
// window. It owns the scene's motion and cover state, follows its window's display clock
// ("desktop-scene", role desktop, at most 60 frames a second, 30 for a resting halo), steps the
// motion once a frame, draws with the shared renderer, and asks for no frames once the settled
// picture is on screen. Drawable requests go through a drawable gate; at most two command buffers
// are in flight. It takes no pointer events.
//
//   auto view = DesktopSceneView::make(style, DesktopMotion(), [this] { return inputs(); });
//   view->onGone = [this] { close(); };
//   view->setFrameSize(DesktopSceneStyles::windowSize(style));
//   view->moveToWindow(panel);                 // subscribes on the panel's display
//   auto change = view->cover.receive(input, now);
//   view->show(change, image, now);
//   ...
//   view->leave();                             // fades out, then onGone
//   view->stop();
//
// Main thread, except the drawables' presented handlers, which touch only the gate under its lock.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "app/Desktop/DesktopSceneRenderer.h"
#include "app/Rendering/FrameScheduler.h"
#include "core/Desktop/DesktopSceneCover.h"
#include "core/Desktop/DesktopUniforms.h"
#include "core/Rendering/DrawableGate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gpu/Layer.h"
#include "platform/gpu/Swapchain.h"
#include "platform/runtime/Clock.h"
#include "platform/windows/Window.h"

namespace tolvin {

class DesktopSceneView : public std::enable_shared_from_this<DesktopSceneView> {
public:
    static constexpr const char* subscriptionName = "desktop-scene";
    static constexpr int maximumDrawableCount = 3;

    struct Environment {
        std::shared_ptr<FrameScheduler> scheduler;  // null: the shared one
        std::shared_ptr<platform::Clock> clock;     // media time; null: the current clock
        std::shared_ptr<platform::gpu::Device> device;  // null: the application's
        // The renderer to draw with; null: the shared one.
        std::function<std::shared_ptr<DesktopSceneRenderer>()> renderer;
    };

    static std::shared_ptr<DesktopSceneView> make(DesktopSceneStyle style, DesktopMotion motion,
                                                  std::function<DesktopMotion::Inputs()> inputs,
                                                  Environment environment = {});
    ~DesktopSceneView();
    DesktopSceneView(const DesktopSceneView&) = delete;
    DesktopSceneView& operator=(const DesktopSceneView&) = delete;

    DesktopSceneStyle style() const { return style_; }
    // The controller feeds it (receive, expire) and hands each change to `show`.
    DesktopSceneCover cover;
    const DesktopMotion& motion() const { return motion_; }
    std::function<void()> onGone;

    // Joins a window (null: leaves it): subscribes on its display, follows its screen and its
    // occlusion, and shows the picture through a swapchain where the window server can.
    void moveToWindow(std::shared_ptr<platform::Window> window);
    // The view's bounds in points.
    void setFrameSize(Size size);
    Size frameSize() const { return size_; }

    void show(DesktopSceneCover::Change change, const platform::ImageRef& image, double now);
    void restyle(DesktopSceneStyle style);
    void leave();
    void stop();
    void poke(bool force);
    // Never takes a point.
    bool hitTest(Point) const { return false; }

    // One frame of the display clock.
    void frameStep(const FrameTick& tick);
    DesktopUniforms uniforms(double scale, const std::optional<DesktopMotion>& motion = std::nullopt) const;
    // The sample colours of a cover, as the scene's palette reads them: a 24 x 24 picture's pixels
    // whose alpha is above one half, unpremultiplied, in pixel order.
    static std::vector<PaletteColor> samples(const platform::Image& image);

    // What owners and tests read.
    const std::shared_ptr<platform::gpu::DrawableLayer>& layer() const { return layer_; }
    const std::shared_ptr<platform::gpu::SwapchainLayer>& swapchain() const { return swapchain_; }
    const std::shared_ptr<FrameScheduler::Subscription>& subscription() const { return subscription_; }
    bool needsDraw() const { return needsDraw_; }
    bool removing() const { return removing_; }
    bool settledOnScreen() const { return settledOnScreen_; }
    std::optional<double> lastTimestamp() const { return lastTimestamp_; }
    int framesDrawn() const { return framesDrawn_; }
    // Of the last two frames drawn, how many are meant for a refresh after `time`.
    int framesDueAfter(double time) const {
        return int(recentTargets_[0] > time) + int(recentTargets_[1] > time);
    }
    int waiting() const;
    double backingScale() const;

    struct Private {};
    DesktopSceneView(Private, DesktopSceneStyle style, DesktopMotion motion,
                     std::function<DesktopMotion::Inputs()> inputs, Environment environment);

private:
    struct Gate {
        std::mutex lock;
        DrawableGate gate;
    };

    std::shared_ptr<DesktopSceneRenderer> renderer() const;
    void subscribe();
    void endSubscription();
    void occlusionChanged();
    void screenMaybeChanged();
    void updateDrawableSize();
    // Tells the window what the object covers (its shape without a compositor) when that changed.
    void updateOutline();
    bool draw(std::optional<double> presentAt);
    void gone();
    double now() const;

    DesktopSceneStyle style_;
    DesktopMotion motion_;
    std::function<DesktopMotion::Inputs()> inputs_;
    Environment env_;
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    std::optional<std::uint32_t> subscribedDisplay_;
    std::vector<platform::ObserverToken> observers_;
    std::optional<double> lastTimestamp_;
    bool needsDraw_ = true;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<platform::gpu::DrawableLayer> layer_;
    std::shared_ptr<platform::gpu::SwapchainLayer> swapchain_;
    std::weak_ptr<platform::Window> window_;
    Size size_{};
    // What the window's outline was made from: style, the record's reach, the size.
    std::optional<std::tuple<DesktopSceneStyle, int, double, double>> outlineFrom_;
    bool removing_ = false;
    bool settledOnScreen_ = false;
    int framesDrawn_ = 0;
    std::array<double, 2> recentTargets_{-1, -1};
};

}  // namespace tolvin
