#pragma once
// The side volume bar of the player page: a 26-point column with the level above its foot. The
// level shows the default output's volume in the cover's tint, follows a drag relative to where
// the press began, and is adjustable from accessibility in sixteen steps; the foot is the output
// button, or a speaker glyph where that button does not show.
//
// The level is drawn by a SideVolumeLevelView: a critically damped spring with a glow while the
// bar is highlighted and a ripple while it moves. It asks the frame clock for frames only while its
// motion is unsettled and draws each one with the shared side volume GPU pass into its own
// drawable layer, shown among the views by a drawable view. Without the pass (no GPU device, no
// shader library) it paints the same level with the canvas instead, so the bar still shows.
//
//   HStack({card, SideVolumeCapsule(island).frame(ui::Frame{.maxHeight = kInfinity})})
//
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/Rendering/FrameScheduler.h"
#include "core/Island/SideVolume.h"
#include "platform/gpu/Layer.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/DrawableView.h"
#include "platform/ui/View.h"
#include "platform/windows/Window.h"

namespace tolvin {

struct SideVolumePipeline;


class IslandController;

class SideVolumeLevelView : public std::enable_shared_from_this<SideVolumeLevelView> {
public:
    // Where the view lives: the window it is shown in (none: not on screen) and the frame clock.
    struct Host {
        std::function<std::shared_ptr<platform::Window>()> window;
        std::function<std::shared_ptr<FrameScheduler>()> frames;
    };
    static constexpr double rippleSpeed = 11;  // radians per second at full ripple
    static constexpr int maxFPS = 60;

    static std::shared_ptr<SideVolumeLevelView> make(double level, Host host);
    ~SideVolumeLevelView();
    SideVolumeLevelView(const SideVolumeLevelView&) = delete;
    SideVolumeLevelView& operator=(const SideVolumeLevelView&) = delete;

    // Applies the inputs: animates toward them, or jumps there under reduced motion.
    void update(double level, bool highlighted, platform::Color tint, bool reduceMotion);
    // Leaves the frame clock.
    void stop();
    // One tick of the frame clock: steps the spring and the ripple, draws, and leaves the clock
    // once settled.
    void tick(const FrameTick& tick);
    // Draws the current state once (on the GPU, else for the canvas).
    void draw();
    // The view's drawing at `size` points: the latest GPU frame, or the canvas's own picture.
    void paint(platform::Canvas& canvas, platform::Size size);

    const SideVolumeMotion& motion() const { return motion_; }
    double phase() const { return phase_; }
    bool isAnimating() const { return static_cast<bool>(subscription_); }
    const std::shared_ptr<FrameScheduler::Subscription>& subscription() const { return subscription_; }
    bool drawsOnGPU() const { return static_cast<bool>(surface_); }
    bool drawQueued() const { return drawQueued_; }
    // Draws made by this view; observers hear of each, so the picture is shown again.
    const platform::Observable<std::uint64_t>& draws() const { return draws_; }
    std::pair<std::int32_t, std::int32_t> drawableSize() const { return pixelSize_; }

    struct Private {};
    SideVolumeLevelView(Private, double level, Host host);

private:
    std::shared_ptr<platform::Window> window() const;
    void startFrames();
    void queueDraw();
    void windowChanged();
    void paintCanvas(platform::Canvas& canvas, platform::Size size) const;

    Host host_;
    SideVolumeMotion motion_;
    std::array<float, 3> tint_{1, 1, 1};
    bool reduceMotion_ = false;
    double phase_ = 0;
    double scale_ = 2;
    std::optional<double> lastTick_;
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    bool drawQueued_ = false;
    bool inWindow_ = false;
    std::pair<std::int32_t, std::int32_t> pixelSize_{0, 0};
    // Held while the view lives: the device goes when no level view is left.
    std::shared_ptr<const SideVolumePipeline> pipeline_;
    std::shared_ptr<platform::gpu::DrawableLayer> layer_;
    std::shared_ptr<platform::ui::DrawableSurface> surface_;
    platform::Observable<std::uint64_t> draws_{0};
};

// The level as a view: hosts one SideVolumeLevelView for as long as it stays in the tree and
// applies the inputs on every build. Takes no pointer input.
platform::ui::View SideVolumeLevel(double level, bool highlighted, platform::Color tint, bool reduceMotion,
                                  SideVolumeLevelView::Host host);

// The bar above its foot, 26 points wide; the caller gives the height.
platform::ui::View SideVolumeCapsule(std::shared_ptr<IslandController> island);
// The level with its drag, hover and accessibility.
platform::ui::View SideVolumeBar(std::shared_ptr<IslandController> island);
// The output button where it shows, else the speaker glyph.
platform::ui::View VolumeFoot(std::shared_ptr<IslandController> island);

// What the bar's accessibility reads for a volume: "N percent", 0 when there is none.
std::string sideVolumeValueText(std::optional<double> volume);

}  // namespace tolvin
