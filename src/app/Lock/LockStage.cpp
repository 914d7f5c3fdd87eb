#include "app/Lock/LockStage.h"

#include <cmath>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/Lock/LivingCoverPass.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/Clock.h"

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
    if (bg == LockBackground::blurred && s) {
        p.text = s->clock.colour;
        p.textContrast = s->clock.contrast;
        p.textScrim = s->clock.scrim;
    }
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

// What the live layer keeps between frames: the pass (built off the main thread), and the
// target and queue, made again only when the size or device changes.
struct LivingResources {
    std::mutex mutex;
    std::weak_ptr<gpu::Library> library;
    std::shared_ptr<LivingCoverPass> pass;
    bool building = false;
    bool failed = false;  // not tried again for this library
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Texture> target;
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

// Renders one frame at the pixel size and converts BGRA to the canvas's RGBA image.
platform::ImageRef livingFrame(const LivingCoverDriver& driver, int width, int height) {
    if (width < 1 || height < 1 || !driver.fade) return nullptr;
    LivingCoverGPU g = currentGPU();
    if (!g.device || !g.library) return nullptr;
    auto pass = livingPass(g);
    if (!pass) return nullptr;
    LivingResources& r = living();
    std::shared_ptr<gpu::Texture> target;
    std::shared_ptr<gpu::CommandQueue> queue;
    {
        std::lock_guard lock(r.mutex);
        if (r.device != g.device || !r.target || r.target->width() != width || r.target->height() != height) {
            auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, width, height);
            d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
            r.target = g.device->makeTexture(d);
            r.queue = g.device->makeCommandQueue("Flowing colours");
            r.device = g.device;
        }
        target = r.target;
        queue = r.queue;
    }
    auto cb = queue ? queue->makeCommandBuffer() : nullptr;
    if (!target || !cb) return nullptr;
    double now = driver.mediaTime ? driver.mediaTime() : platform::currentClock()->mediaTime();
    if (!pass->encode(*cb, target, driver.frame(now), driver.fade->colours(now))) return nullptr;
    cb->commit();
    cb->waitUntilCompleted();
    if (cb->error()) return nullptr;
    auto px = target->readLevel(0);
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
    return platform::Image::make(width, height, std::move(px));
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
    return ui::Canvas([driver](platform::Canvas& canvas, platform::Size size) {
               if (!driver) return;
               int w = int(std::lround(size.width * canvas.scale())), h = int(std::lround(size.height * canvas.scale()));
               auto image = livingFrame(*driver, w, h);
               if (image) canvas.drawImage(*image, {0, 0, size.width, size.height}, platform::ImageInterpolation::low);
           })
        .accessibilityIdentifier(primary ? "lock.living.primary" : "lock.living.secondary")
        .allowsHitTesting(false);
}

}  // namespace tolvin
