/*
 * Draws flowing colours taken from the current cover into GPU views. A process-wide pipeline is
 * compiled in the background, and until it is ready a frame step only asks for the build. The
 * driver keeps the effect's clock and the colour fade, works out one frame and hands it to its
 * registered views. Each view passes its gate, takes one of the driver's in-flight slots and
 * commits; the completion handler gives the slot back. Handlers share small locked or atomic
 * blocks with the driver and the views, so they need neither to be alive.
 */
#include "app/Lock/LivingCover.h"

#include <algorithm>
#include <cmath>

#include "app/Rendering/ShaderLibrary.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/Environment.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace gpu = platform::gpu;
namespace ui = platform::ui;

// ---- pipeline -----------------------------------------------------------------------------

namespace LivingCoverPipeline {
namespace {
struct State {
    std::optional<Ready> ready;
    bool warming = false;
    bool failed = false;
    int builds = 0;
    std::uint64_t generation = 0;  // a reset drops builds still running
    std::function<LivingCoverGPU()> provider;
};
State& state() {
    // Allocated once and never deleted, so no static destructor can take it away from a late
    // callback.
    static State* s = new State();
    return *s;
}
LivingCoverGPU currentGPU() {
    if (state().provider) return state().provider();
    return {ShaderLibrary::device(), ShaderLibrary::library()};
}
void fail() {
    state().failed = true;
    state().warming = false;
}
}  // namespace

const Ready* ready() { return state().ready ? &*state().ready : nullptr; }
bool warming() { return state().warming; }
bool failed() { return state().failed; }

void prewarm() {
    State& s = state();
    if (s.ready || s.warming || s.failed) return;
    // Set before the checks below, so a build that fails early is counted in builds too; fail()
    // clears the warming flag again.
    s.warming = true;
    s.builds += 1;
    const LivingCoverGPU g = currentGPU();
    if (!g.device || !g.library) return fail();
    if (!g.library->makeFunction("living_cover_vertex") || !g.library->makeFunction("living_cover_fragment"))
        return fail();
    auto queue = g.device->makeCommandQueue("Flowing colours");
    if (!queue) return fail();
    // The build carries the number it began with. If a reset raises it from 4 to 5 meanwhile, the
    // result marked 4 is dropped on arrival.
    const std::uint64_t generation = s.generation;
    // Compiled on a worker; the result lands on the main loop, where the state lives.
    LivingCoverPass::makeAsync(g.device, *g.library, [queue, generation](std::shared_ptr<LivingCoverPass> pass) {
        platform::mainQueue().async([queue, generation, pass = std::move(pass)] {
            State& s = state();
            if (s.generation != generation) return;
            // Tested after the generation, so a dropped build cannot mark the fresh state as
            // failed.
            if (!pass) return fail();
            s.ready = Ready{queue, pass};
            s.warming = false;
        });
    });
}

}  // namespace LivingCoverPipeline

int LivingCoverPipelineSeam::buildsStarted() { return LivingCoverPipeline::state().builds; }

void LivingCoverPipelineSeam::setGPU(std::function<LivingCoverGPU()> provider) {
    LivingCoverPipeline::state().provider = std::move(provider);
}

// The provider is kept, so the next build uses the same device and library source.
void LivingCoverPipelineSeam::reset() {
    auto& s = LivingCoverPipeline::state();
    s.ready.reset();
    s.warming = s.failed = false;
    s.builds = 0;
    s.generation += 1;
}

// ---- driver -------------------------------------------------------------------------------

void LivingCoverDriver::GPUTimes::add(double milliseconds) {
    // Durations are stored in seconds: 2.5 ms goes in as 0.0025, and the readers multiply by 1000
    // again. The added count rises for every finite duration, zero included.
    if (!std::isfinite(milliseconds)) return;
    ++added;
    frames.addGPU(std::max(milliseconds, 0.0) / 1000);
}

LivingCoverDriver::LivingCoverDriver() : LivingCoverDriver(Environment{}) {}

LivingCoverDriver::LivingCoverDriver(Environment environment) : env_(std::move(environment)) {
    // The clock and the motion setting get defaults, but pulse may stay empty, so drawFrame tests
    // it before calling.
    if (!env_.mediaTime) env_.mediaTime = [] { return platform::currentClock()->mediaTime(); };
    if (!env_.reduceMotion) env_.reduceMotion = [] { return ui::systemReducesMotion(); };
}

void LivingCoverDriver::follow(const LockArt* art) {
    if (!art || !art->sharp) return;
    const std::uint64_t identity = art->sharp->identity();
    // advance and drawFrame both follow the art, often within one tick. Without this check the
    // second call would start the colour change again.
    if (followed == identity) return;
    followed = identity;
    if (fade) fade->change(art->flow, env_.mediaTime());
    else fade.emplace(art->flow);  // the first colours show at once
}

void LivingCoverDriver::advance(double dt, const CoverPresenter& cover) {
    follow(cover.art().get());
    // The clock stands still until there are colours. An infinite dt would spoil time for good; a
    // NaN already fails dt > 0.
    if (fade && dt > 0 && std::isfinite(dt)) time += dt;
}

void LivingCoverDriver::drawFrame(const CoverPresenter& cover, bool skippingPrimary) {
    follow(cover.art().get());
    const LivingCoverPipeline::Ready* ready = LivingCoverPipeline::ready();
    if (!ready) {
        // This frame is skipped, not delayed; a later tick draws once the build has landed.
        LivingCoverPipeline::prewarm();
        return;
    }
    if (!fade) return;
    // The time, frame and colours are taken once for all views, so two views drawn in the same
    // step show the same picture.
    const double now = env_.mediaTime();
    const bool still = env_.reduceMotion();
    FlowGradient::Frame frame = FlowGradient::frame(time, still);
    // With reduced motion the beat is not even asked for.
    if (!still && env_.pulse) frame = frame.breathing(env_.pulse(), now);
    const std::vector<FlowGradient::Lab> colours = fade->colours(now);
    // Views that went away leave the table here.
    std::erase_if(views_, [](const auto& v) { return v.expired(); });
    // Loops over a copy, so a change to the table during a draw cannot invalidate the iteration.
    for (const auto& weak : std::vector(views_)) {
        auto view = weak.lock();
        if (!view || (skippingPrimary && view->primary)) continue;
        view->draw(*ready, frame, colours, shared_);
    }
}

void LivingCoverDriver::add(const std::shared_ptr<LivingCoverView>& view) {
    if (!view) return;
    for (const auto& v : views_)
        if (v.lock() == view) return;
    views_.push_back(view);
}

void LivingCoverDriver::remove(const LivingCoverView* view) {
    std::erase_if(views_, [view](const auto& v) {
        auto s = v.lock();
        return !s || s.get() == view;
    });
}

std::vector<std::shared_ptr<LivingCoverView>> LivingCoverDriver::views() const {
    std::vector<std::shared_ptr<LivingCoverView>> out;
    for (const auto& v : views_)
        if (auto s = v.lock()) out.push_back(std::move(s));
    return out;
}

LivingCoverDriver::GPUTimes LivingCoverDriver::gpuTimes() const {
    // Completion handlers add times on the GPU's thread, so the ring is copied under the lock.
    std::lock_guard guard(shared_->timesLock);
    return shared_->times;
}

// ---- view ---------------------------------------------------------------------------------

LivingCoverView::LivingCoverView(std::shared_ptr<platform::Clock> clock, std::shared_ptr<gpu::Device> device)
    : clock_(clock ? std::move(clock) : platform::currentClock()) {
    if (!device) {
        const auto* ready = LivingCoverPipeline::ready();
        // Prefers the device of the built queue, so the layer's drawables and the command buffers
        // come from the same one. Before the build is done, the shader library's device is used
        // below.
        device = ready ? ready->queue->device() : nullptr;
    }
    layer_ = std::make_shared<gpu::DrawableLayer>(device ? std::move(device) : ShaderLibrary::device(), clock_);
    layer_->setPixelFormat(gpu::PixelFormat::bgra8Unorm);
    layer_->setMaximumDrawableCount(maximumDrawableCount);
    // The gate decides whether to ask; a request never waits.
    layer_->setAllowsNextDrawableTimeout(true);
    layer_->setNextDrawableTimeout(0);
    surface_ = ui::DrawableSurface::attach(layer_);
    surface_->setSizesLayer(false);  // drawn at half size on large screens, stretched by the view
    updateDrawableSize();
}

void LivingCoverView::setFrameSize(platform::Size size) {
    size_ = size;
    updateDrawableSize();
}

void LivingCoverView::setBackingScale(std::optional<double> scale) {
    scale_ = scale && *scale > 0 && std::isfinite(*scale) ? *scale : 2;
    updateDrawableSize();
}

// Converts points to pixels and halves both sides when the longer one reaches halvedFrom. A frame
// of 1512 by 982 at scale 2 is 3024 by 1964 and is drawn at 1512 by 982; 800 by 600 at scale 2
// stays at 1600 by 1200.
void LivingCoverView::updateDrawableSize() {
    const auto side = [&](double points) {
        const double p = (std::isfinite(points) ? points : 0) * scale_;
        // A zero or non-finite side becomes 1 pixel, and the upper bound keeps the texture within
        // the device's limit and the later integer conversion in range.
        return std::clamp(p, 1.0, double(gpu::Device::maxTextureSide));
    };
    double w = side(size_.width), h = side(size_.height);
    // Large surfaces draw a quarter of the pixels; the smooth colours lose nothing when stretched.
    if (std::max(w, h) >= halvedFrom) {
        w = std::ceil(w * 0.5);
        h = std::ceil(h * 0.5);
    }
    const std::pair<std::int32_t, std::int32_t> wanted{std::int32_t(w), std::int32_t(h)};
    // Both setters come here on each rebuild, so an unchanged size is not sent to the layer again.
    if (layer_->drawableSize() != wanted) layer_->setDrawableSize(wanted.first, wanted.second);
}

int LivingCoverView::waiting() const {
    std::lock_guard guard(gate_->lock);
    return gate_->gate.waiting();
}

ui::View LivingCoverView::view() const { return ui::DrawableView(surface_).allowsHitTesting(false); }

void LivingCoverView::draw(const LivingCoverPipeline::Ready& ready, const FlowGradient::Frame& frame,
                           const std::vector<FlowGradient::Lab>& colours,
                           const std::shared_ptr<LivingCoverDriver::Shared>& shared) {
    // Written as negated comparisons so that a NaN size is refused as well.
    if (!inWindow_ || !(size_.width > 1) || !(size_.height > 1)) return;
    const double t0 = clock_->mediaTime();
    {
        std::lock_guard guard(gate_->lock);
        // The gate is asked before a slot is taken, so a refusal here has nothing to give back.
        if (!gate_->gate.mayAsk(t0, layer_->maximumDrawableCount())) return;
    }
    // At most three frames of the driver out at once, over all its views.
    int out = shared->inFlight.load();
    // A failed exchange loads the current count into out, and the limit is tested again. At 2 this
    // view takes the third slot; at 3 it gives up the frame.
    do {
        if (out > 2) return;
    } while (!shared->inFlight.compare_exchange_weak(out, out + 1));
    auto drawable = layer_->nextDrawable();
    const double t1 = clock_->mediaTime();
    {
        std::lock_guard guard(gate_->lock);
        // The gate hears of every request, including one that brought no drawable, along with how
        // long it took.
        gate_->gate.asked(t0, t1 - t0, drawable != nullptr);
    }
    auto commands = drawable ? ready.queue->makeCommandBuffer() : nullptr;
    if (!commands || !ready.pass->encode(*commands, drawable->texture(), frame, colours)) {
        // No completion handler will run for this frame, so the unused drawable and the slot are
        // given back here. Missing this once would lower the driver's limit for good.
        if (drawable) drawable->giveBack();
        shared->inFlight.fetch_sub(1);
        return;
    }
    commands->setLabel("Flowing colours");
    // Captures the gate and the clock rather than the view, which may be gone when the frame is
    // shown.
    drawable->addPresentedHandler([gate = gate_, clock = clock_](gpu::Drawable&) {
        std::lock_guard guard(gate->lock);
        gate->gate.shown(clock->mediaTime());
    });
    commands->addCompletedHandler([shared](gpu::CommandBuffer& done) {
        // The slot is freed first. The callback comes last and outside the lock, so it can read
        // the GPU times without deadlock.
        shared->inFlight.fetch_sub(1);
        const double ms = std::max(done.gpuEndTime() - done.gpuStartTime(), 0.0) * 1000;
        {
            std::lock_guard guard(shared->timesLock);
            shared->times.add(ms);
        }
        if (shared->onCompleted) shared->onCompleted();
    });
    commands->present(drawable);
    commands->commit();
    ++committed_;
}

// ---- view-tree wrapper --------------------------------------------------------------------

namespace {
// Takes the view out of its driver's table when the placement goes.
struct Placement {
    std::shared_ptr<LivingCoverView> view;
    ~Placement() {
        if (!view) return;
        // The view is still alive inside this destructor body, so the driver can find it by its
        // address. If the driver is gone, there is no table to clean.
        if (auto d = view->driver.lock()) d->remove(view.get());
    }
};
}  // namespace

ui::View LivingCoverLayer(std::shared_ptr<LivingCoverDriver> driver, bool primary) {
    return ui::Component([driver, primary] {
               // The placement's view is made on its first build and kept while it is shown.
               auto kept = ui::state(std::make_shared<Placement>());
               Placement& placement = *kept.get();
               if (!placement.view) {
                   placement.view = std::make_shared<LivingCoverView>();
                   placement.view->driver = driver;
                   if (driver) driver->add(placement.view);
                   LivingCoverPipeline::prewarm();
               }
               const std::shared_ptr<LivingCoverView> view = placement.view;
               // Set on every build, so a changed value also reaches a view that was kept.
               view->primary = primary;
               return ui::EnvironmentReader([view](const ui::Environment& env) {
                          const double scale = env.displayScale;
                          return ui::GeometryReader([view, scale](const ui::GeometryProxy& g) {
                              view->setBackingScale(scale);
                              view->setFrameSize(g.size);
                              return view->view();
                          });
                      })
                   .onAppear([view] { view->setInWindow(true); })
                   .onDisappear([view] { view->setInWindow(false); });
           })
        .accessibilityIdentifier(primary ? "lock.living.primary" : "lock.living.secondary")
        .allowsHitTesting(false);
}

}  // namespace tolvin
