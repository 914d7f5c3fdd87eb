#include "app/Lock/LockStage.h"

#include <cmath>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/Lock/LivingCoverPass.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/DrawableView.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
namespace gpu = platform::gpu;

// ---- driver and model ---------------------------------------------------------------------

void LivingCoverDriver::follow(const std::vector<FlowGradient::Lab>& flow, double now) {
    if (!fade) fade.emplace(flow);
    else fade->change(flow, now);
}

FlowGradient::Frame LivingCoverDriver::frame(double now) const {
    return FlowGradient::frame(time, reduceMotion).breathing(pulse, now);
}

LockStageModel::LockStageModel() : cover(CoverPresenter::make()), living(std::make_shared<LivingCoverDriver>()) {}

CoverPalette LockStageModel::palette(LockBackground bg) const {
    LockArtRef art = cover ? cover->art() : nullptr;
    CoverPalette p = art ? art->palette(bg) : CoverPalette::neutral();
    const auto& s = shades.get();
    if (bg == LockBackground::blurred && s) return p.withText(s->clock);
    return p;
}

// ---- cover tile ---------------------------------------------------------------------------

ui::View LockCoverArt(platform::ImageRef art, double radius) {
    auto shape = ui::RoundedRectangle(radius, platform::RoundedCornerStyle::continuous);
    if (art) {
        return ui::Image(art, {.resizable = true, .interpolation = platform::ImageInterpolation::high})
            .scaledToFill()
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
            .clipShape(shape)
            .contentShape(shape);
    }
    return ui::GeometryReader([shape](const ui::GeometryProxy& g) {
               return ui::ZStack({
                   shape.fill(platform::Color(1, 1, 1, 0.1)),
                   ui::Symbol("music.note")
                       .font(platform::Font::system(g.size.width * 0.32))
                       .foregroundColor(platform::Color(1, 1, 1, 0.4)),
               });
           })
        .contentShape(shape);
}

// ---- living layer -------------------------------------------------------------------------

namespace {

std::function<LivingCoverGPU()>& gpuProvider() {
    static std::function<LivingCoverGPU()> provider;
    return provider;
}

LivingCoverGPU currentGPU() {
    if (gpuProvider()) return gpuProvider()();
    return {ShaderLibrary::device(), ShaderLibrary::library()};
}

// What the live layer keeps between frames: the pass (built off the main thread), and the queue,
// made again only when the device changes.
struct LivingResources {
    std::mutex mutex;
    std::weak_ptr<gpu::Library> library;
    std::shared_ptr<LivingCoverPass> pass;
    bool building = false;
    bool failed = false;  // not tried again for this library
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::CommandQueue> queue;
};

LivingResources& living() {
    static LivingResources r;
    return r;
}

// The pass for this library, or none while it is being built (the still picture shows then).
std::shared_ptr<LivingCoverPass> livingPass(const LivingCoverGPU& g) {
    LivingResources& r = living();
    std::lock_guard lock(r.mutex);
    if (r.library.lock() != g.library) {
        r.library = g.library;
        r.pass.reset();
        r.building = r.failed = false;
    }
    if (r.pass || r.building || r.failed) return r.pass;
    r.building = true;
    LivingCoverPass::makeAsync(g.device, *g.library, [lib = std::weak_ptr<gpu::Library>(g.library)](auto pass) {
        LivingResources& r = living();
        std::lock_guard lock(r.mutex);
        if (r.library.lock() != lib.lock()) return;  // a newer library took over
        r.failed = !pass;
        r.pass = std::move(pass);
        r.building = false;
    });
    return nullptr;
}

// One living view's picture: frames drawn into its own layer's drawables and shown among the
// views by a drawable surface, BGRA premultiplied as Cairo takes it (one copy off the device).
struct LivingSurface {
    std::shared_ptr<gpu::DrawableLayer> layer;
    std::shared_ptr<ui::DrawableSurface> surface;
};

// Draws and presents one frame at the pixel size; true once the surface holds it.
bool renderLivingFrame(LivingSurface& s, const LivingCoverDriver& driver, int width, int height) {
    if (width < 1 || height < 1 || !driver.fade) return false;
    LivingCoverGPU g = currentGPU();
    if (!g.device || !g.library) return false;
    auto pass = livingPass(g);
    if (!pass) return false;
    std::shared_ptr<gpu::CommandQueue> queue;
    {
        LivingResources& r = living();
        std::lock_guard lock(r.mutex);
        if (r.device != g.device || !r.queue) {
            r.queue = g.device->makeCommandQueue("Flowing colours");
            r.device = g.device;
        }
        queue = r.queue;
    }
    if (!s.layer || s.layer->device() != g.device) {
        s.layer = std::make_shared<gpu::DrawableLayer>(g.device);
        s.surface = ui::DrawableSurface::attach(s.layer);
    }
    s.layer->setDrawableSize(width, height);
    auto drawable = s.layer->nextDrawable();
    auto cb = queue && drawable ? queue->makeCommandBuffer() : nullptr;
    if (!cb) return false;
    double now = driver.mediaTime ? driver.mediaTime() : platform::currentClock()->mediaTime();
    if (!pass->encode(*cb, drawable->texture(), driver.frame(now), driver.fade->colours(now))) return false;
    cb->present(drawable);
    drawable.reset();
    cb->commit();
    cb->waitUntilCompleted();
    s.layer->waitForPresentations();
    return !cb->error();
}

}  // namespace

void setLivingCoverGPUForTesting(std::function<LivingCoverGPU()> provider) { gpuProvider() = std::move(provider); }

bool buildLivingCoverPassForTesting() {
    LivingCoverGPU g = currentGPU();
    if (!g.device || !g.library) return false;
    for (int i = 0; i < 3000; ++i) {  // a cold shader compile takes seconds on a CPU driver
        if (livingPass(g)) return true;
        {
            LivingResources& r = living();
            std::lock_guard lock(r.mutex);
            if (r.failed) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

ui::View LivingCoverLayer(std::shared_ptr<LivingCoverDriver> driver, bool primary) {
    return ui::Component([driver, primary] {
               auto kept = ui::state(std::make_shared<LivingSurface>());
               return ui::Canvas([driver, s = kept.get()](platform::Canvas& canvas, platform::Size size) {
                   if (!driver) return;
                   int w = int(std::lround(size.width * canvas.scale()));
                   int h = int(std::lround(size.height * canvas.scale()));
                   if (renderLivingFrame(*s, *driver, w, h)) s->surface->draw(canvas, size);
               });
           })
        .accessibilityIdentifier(primary ? "lock.living.primary" : "lock.living.secondary")
        .allowsHitTesting(false);
}

}  // namespace tolvin
