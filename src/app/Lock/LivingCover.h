#pragma once
// The living background: the flowing colours of the playing cover drawn live behind the stage.
//
//   LivingCoverPipeline::prewarm();                  // builds the one pipeline off the frame path
//   auto driver = std::make_shared<LivingCoverDriver>();
//   View v = LivingCoverLayer(driver, primary);      // a GPU view registered with the driver
//   // each frame tick of the host:
//   driver->advance(dt, cover);
//   driver->drawFrame(cover, skippingPrimary);
//
// Nothing here runs a timer: a host with frame ticks drives it. The pipeline is built once per
// process, asynchronously; after a failure it is never tried again and the views stay
// transparent. At most three frames of a driver are in flight over all its views, each view asks
// its drawable gate before asking for a drawable, and nothing waits for the GPU. Main thread,
// except the completion and presentation handlers, which touch only the in-flight count, the GPU
// times and the gate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/Lock/CoverPresenter.h"
#include "app/Lock/LivingCoverPass.h"
#include "core/Lock/BeatDiduv.h"
#include "core/Lock/FlowGradient.h"
#include "core/Rendering/DrawableGate.h"
#include "core/Rendering/FrameCosts.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Layer.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/DrawableView.h"
#include "platform/ui/View.h"

namespace tolvin {

// Where the pipeline finds its device and library (tests point it elsewhere).
struct LivingCoverGPU {
    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::Library> library;
};

namespace LivingCoverPipeline {
struct Ready {
    std::shared_ptr<platform::gpu::CommandQueue> queue;
    std::shared_ptr<const LivingCoverPass> pass;
};
// The built pipeline; null until a build succeeded.
const Ready* ready();
bool warming();
bool failed();
// Starts the build unless it is built, building or failed. Cheap enough for every frame.
void prewarm();
}  // namespace LivingCoverPipeline

// Test seams (tests/support/LockSeams.h): builds started over the process, where the pipeline
// finds its device and library, and back to "not built" (a real process never retries).
class LivingCoverPipelineSeam {
    friend struct LockSeams;
    static int buildsStarted();
    static void setGPU(std::function<LivingCoverGPU()> provider);
    static void reset();
};

class LivingCoverView;

class LivingCoverDriver {
public:
    // The GPU time of the last frames: a ring of 240, so memory stays flat however long a stage shows.
    struct GPUTimes {
        static constexpr std::size_t capacity = 240;
        FrameCosts frames{capacity};
        std::uint64_t added = 0;  // every frame ever added

        // Milliseconds. A zero (no GPU timestamps) or non-finite duration measures nothing and is
        // left out.
        void add(double milliseconds);
        // Over the frames in the ring, in milliseconds; 0 for none.
        std::size_t count() const { return frames.gpu.size(); }
        double mean() const { return FrameCosts::mean(frames.gpu) * 1000; }
        double maximum() const { return FrameCosts::maximum(frames.gpu) * 1000; }
    };

    // What the frame step reads; empty members take the shared ones.
    struct Environment {
        std::function<double()> mediaTime;
        std::function<bool()> reduceMotion;
        std::function<BeatDiduv()> pulse;  // the latest beat; none: still
    };

    LivingCoverDriver();
    explicit LivingCoverDriver(Environment environment);

    double time = 0;                         // the effect's own clock, seconds
    std::optional<FlowGradient::Fade> fade;  // none until the first art is followed
    std::optional<std::uint64_t> followed;   // identity of the sharp image last followed

    // Follows the presenter's art, then adds dt to the clock when colours show and dt is
    // positive and finite. Hosts pass the seconds since their last tick, at most 0.1.
    void advance(double dt, const CoverPresenter& cover);
    // The frame step: draws every registered view (primary views left out when the lyrics scene
    // paints the colours there itself).
    void drawFrame(const CoverPresenter& cover, bool skippingPrimary);

    void add(const std::shared_ptr<LivingCoverView>& view);
    void remove(const LivingCoverView* view);
    std::vector<std::shared_ptr<LivingCoverView>> views() const;

    int inFlight() const { return shared_->inFlight.load(); }
    GPUTimes gpuTimes() const;

    // What the views' handlers share with the driver; it outlives both while frames are out.
    struct Shared {
        std::atomic<int> inFlight{0};
        mutable std::mutex timesLock;
        GPUTimes times;
        // Runs on the GPU's thread after each frame completed and was counted (tests, diagnostics).
        std::function<void()> onCompleted;
    };

    // The state the handlers share (tests hold a completion back through it).
    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    void follow(const LockArt* art);
    Environment env_;
    std::vector<std::weak_ptr<LivingCoverView>> views_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class LivingCoverView : public std::enable_shared_from_this<LivingCoverView> {
public:
    static constexpr int maximumDrawableCount = 3;
    static constexpr double halvedFrom = 2048;

    explicit LivingCoverView(std::shared_ptr<platform::Clock> clock = nullptr,
                             std::shared_ptr<platform::gpu::Device> device = nullptr);

    std::weak_ptr<LivingCoverDriver> driver;
    bool primary = false;

    // Size in points and the backing scale (none or not above 0: 2); the drawable follows.
    void setFrameSize(platform::Size size);
    void setBackingScale(std::optional<double> scale);
    platform::Size frameSize() const { return size_; }
    double backingScale() const { return scale_; }
    void setInWindow(bool inWindow) { inWindow_ = inWindow; }
    bool isInWindow() const { return inWindow_; }
    bool hitTest(platform::Point) const { return false; }

    // One frame; the driver's shared state counts it in flight until the GPU is done.
    void draw(const LivingCoverPipeline::Ready& ready, const FlowGradient::Frame& frame,
              const std::vector<FlowGradient::Lab>& colours, const std::shared_ptr<LivingCoverDriver::Shared>& shared);

    const std::shared_ptr<platform::gpu::DrawableLayer>& layer() const { return layer_; }
    const std::shared_ptr<platform::ui::DrawableSurface>& surface() const { return surface_; }
    platform::ui::View view() const;
    int waiting() const;
    int framesCommitted() const { return committed_; }

private:
    void updateDrawableSize();
    struct Gate {
        std::mutex lock;
        DrawableGate gate;
    };
    std::shared_ptr<platform::Clock> clock_;
    std::shared_ptr<platform::gpu::DrawableLayer> layer_;
    std::shared_ptr<platform::ui::DrawableSurface> surface_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    platform::Size size_{};
    double scale_ = 2;
    bool inWindow_ = false;
    int committed_ = 0;
};

// The view-tree wrapper: one LivingCoverView per placement, registered with the driver while it
// is shown, sized from its frame and the host's scale. Clicks pass through.
platform::ui::View LivingCoverLayer(std::shared_ptr<LivingCoverDriver> driver, bool primary);

}  // namespace tolvin
