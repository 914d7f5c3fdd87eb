// The device's frame cost: a full-screen per-pixel pass, and 2,000 instanced textured quads
// blended premultiplied over a cleared target, at 1280 x 800 and 2560 x 1600; and the side volume
// level's frame on its drawable layer (next drawable, encode, present, commit) at the bar's size,
// and the level view's whole frame while it moves: the spring's step, the pass, the picture handed
// to the views and drawn into the window's canvas at scale 2; and the device made and let go.
// Times are wall-clock milliseconds per frame (commit + wait). On lavapipe the driver's thread
// count is LP_NUM_THREADS.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "AllocationCounter.h"
#include "ShaderLibraryPath.h"
#include "app/Island/SideVolumeBar.h"
#include "app/Island/SideVolumePass.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "shaders/TestPasses.h"

namespace bench_gpu {

namespace {

namespace gpu = platform::gpu;
using tolvin::shaders::TestPatternUniforms;
using tolvin::shaders::TestQuad;
using tolvin::shaders::TestQuadUniforms;

struct Rig {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Library> library;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> target;

    Rig(int w, int h) {
        device = gpu::Device::make();
        library = device->makeLibrary(shaderLibraryPath());
        queue = device->makeCommandQueue("bench");
        auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, w, h);
        d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
        target = device->makeTexture(d);
    }

    std::shared_ptr<gpu::RenderPipelineState> pipeline(const char* v, const char* f, gpu::BlendMode blend) {
        gpu::RenderPipelineDescriptor d;
        d.vertexFunction = library->makeFunction(v);
        d.fragmentFunction = library->makeFunction(f);
        d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
        d.blending = blend;
        return device->makeRenderPipelineState(d);
    }

    gpu::RenderPassDescriptor pass() const {
        gpu::RenderPassDescriptor p;
        p.colorAttachment.texture = target;
        p.colorAttachment.loadAction = gpu::LoadAction::clear;
        p.colorAttachment.clearColor = {0, 0, 0, 1};
        return p;
    }
};

void fullScreenPass(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Rig rig(w, h);
    auto pipeline = rig.pipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::BlendMode::off);
    TestPatternUniforms u{};
    u.viewport = {float(w), float(h)};
    u.band = float(h) / 4;
    u.cell = 16;
    u.left = {1, 0, 0, 1};
    u.right = {0, 0, 1, 1};
    u.checker = {1, 1, 1, 1};
    for (auto _ : state) {
        auto cb = rig.queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(rig.pass());
        enc->setRenderPipelineState(pipeline);
        enc->setFragmentBytes(&u, sizeof u, 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    }
}

void instancedQuads(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Rig rig(w, h);
    auto pipeline = rig.pipeline("gpu_test_quad_vertex", "gpu_test_quad_fragment", gpu::BlendMode::premultipliedOver);
    auto texture = rig.device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 256, 256, true));
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 37) & 0xFF);
    texture->replaceRegion(gpu::Region::make2D(0, 0, 256, 256), 0, pixels.data(), 256 * 4);
    {
        auto cb = rig.queue->makeCommandBuffer();
        auto b = cb->makeBlitCommandEncoder();
        b->generateMipmaps(texture);
        b->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    }
    // Quads of 24 to 96 pixels (scaled with the target), like words and sparkles of a scene.
    std::mt19937 rng(7);
    const float scale = float(w) / 1280.0f;
    std::uniform_real_distribution<float> px(0, float(w)), py(0, float(h)), size(24 * scale, 96 * scale), a(0.3f, 1.0f);
    std::vector<TestQuad> quads(2000);
    for (auto& q : quads) {
        float s = size(rng), alpha = a(rng);
        q.rect = {px(rng) - s / 2, py(rng) - s / 2, s, s};
        q.tint = {alpha, alpha, alpha, alpha};
        q.uv = {0, 0, 1, 1};
    }
    auto instances = rig.device->makeBuffer(quads.data(), quads.size() * sizeof(TestQuad));
    TestQuadUniforms qu{{float(w), float(h)}, {0, 0}};
    for (auto _ : state) {
        auto cb = rig.queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(rig.pass());
        enc->setRenderPipelineState(pipeline);
        enc->setVertexBuffer(instances, 0, 0);
        enc->setVertexBytes(&qu, sizeof qu, 1);
        enc->setFragmentTexture(texture, 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, 2000);
        enc->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    }
}

// One frame of the side volume level as a level view draws it while it moves, the ripple on.
void sideVolumeFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    auto pipeline = tolvin::SideVolumePipeline::make(*device, *library);
    if (!pipeline) {
        state.SkipWithError("no side volume pipeline");
        return;
    }
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setMaximumDrawableCount(3);
    layer->setDrawableSize(w, h);
    tolvin::SideVolumeStats stats;
    tolvin::SideVolumeMotion motion(0);
    motion.setTarget(1);
    motion.setGlow(true);
    double phase = 0;
    const auto frame = [&] {
        motion.step(1.0 / 60);
        if (motion.isSettled()) motion.setTarget(motion.target > 0.5 ? 0 : 1);
        phase = std::fmod(phase + 11.0 / 60 * motion.ripple(), 6.283185307179586);
        auto cb = pipeline->draw(*layer, tolvin::sideVolumeUniforms(motion, {0.9f, 0.5f, 0.2f}, w, h, phase, false, 2), stats);
        if (cb) cb->waitUntilCompleted();
    };
    // The layer's drawables made before counting, as on screen after the first frames.
    for (int warm = 0; warm < 4; ++warm) frame();
    layer->waitForPresentations();
    const auto all0 = benchsupport::allocationCount();
    const auto own0 = benchsupport::threadAllocationCount();
    std::int64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    layer->waitForPresentations();
    // Allocations a frame: the calling thread's, and every thread's (the GPU queue's, the
    // presenter's and the driver's too).
    const double n = double(std::max<std::int64_t>(frames, 1));
    state.counters["main_thread_allocs"] = double(benchsupport::threadAllocationCount() - own0) / n;
    state.counters["allocs"] = double(benchsupport::allocationCount() - all0) / n;
    const auto costs = stats.costs();
    state.counters["gpu_p50_ms"] = tolvin::FrameCosts::percentile(costs.gpu, 50) * 1000;
    state.counters["cpu_p50_ms"] = tolvin::FrameCosts::percentile(costs.cpu, 50) * 1000;
}

// One frame of a level view while it moves (26 x 200 points at scale 2): tick, GPU frame, and the
// host drawing the picture. The level swings between silence and full so it never settles.
void sideVolumeLevelViewFrame(benchmark::State& state) {
    tolvin::ShaderLibrary::testing::reset();
    tolvin::ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
    tolvin::SideVolumePipelineTesting::reset();
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 2, "Built-in"));
    auto window = server->makeWindow({0, 0, 26, 200});
    auto view = tolvin::SideVolumeLevelView::make(0, {[window] { return window; }, [] { return nullptr; }});
    platform::ui::ViewHost host(
        [view] { return platform::ui::Canvas([view](platform::Canvas& c, platform::Size s) { view->paint(c, s); }); },
        {26, 200}, 2);
    host.render();  // gives the view its drawable size
    if (!view->drawsOnGPU()) view->draw();
    if (!view->drawsOnGPU()) {
        state.SkipWithError("no side volume pipeline");
        return;
    }
    view->update(1, true, platform::Color(0.9, 0.5, 0.2), false);
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        view->tick({t, t, 60});
        if (view->motion().isSettled()) view->update(view->motion().target > 0.5 ? 0 : 1, true, platform::Color(0.9, 0.5, 0.2), false);
        benchmark::DoNotOptimize(host.render());
    }
    view.reset();
    tolvin::SideVolumePipelineTesting::reset();
}

// The system device made for one upload and let go with its last user, as the application lets it
// go (without the wait): `makeMs` the device and the upload, `releaseMs` the driver's teardown and
// what follows it. The process's first release also moves what the driver's libraries leave
// behind (their relocated data into a file's pages): `firstReleaseMs`.
void deviceMadeAndReleased(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    gpu::Device::setReleasedWhenUnused(true);
    auto released = [] { return platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10); };
    auto round = [&](double& make, double& release) {
        const auto start = Clock::now();
        auto device = gpu::Device::systemDefault();
        if (!device) return false;
        auto texture = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4));
        const std::uint8_t red[4] = {255, 0, 0, 255};
        if (!texture || !texture->replaceRegion(gpu::Region::make2D(0, 0, 1, 1), 0, red, 4)) return false;
        const auto made = Clock::now();
        texture.reset();
        device.reset();
        if (!released()) return false;
        make += ms(made - start);
        release += ms(Clock::now() - made);
        return true;
    };
    double firstMake = 0, firstRelease = 0, make = 0, release = 0;
    if (!released() || !round(firstMake, firstRelease)) {
        gpu::Device::setReleasedWhenUnused(false);
        state.SkipWithError("no device, or one not released");
        return;
    }
    for (auto _ : state)
        if (!round(make, release)) {
            state.SkipWithError("the device was not released");
            break;
        }
    gpu::Device::setReleasedWhenUnused(false);
    state.counters["makeMs"] = make / double(state.iterations());
    state.counters["releaseMs"] = release / double(state.iterations());
    state.counters["firstReleaseMs"] = firstRelease;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (auto wh : {std::pair{1280, 800}, std::pair{2560, 1600}}) b->Args({wh.first, wh.second});
    b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(fullScreenPass)->Apply(sizes);
BENCHMARK(instancedQuads)->Apply(sizes);
// The bar at scale 2 (12 x 120 points) and a large one (40 x 400 points).
BENCHMARK(sideVolumeFrame)->Args({24, 240})->Args({80, 800})->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sideVolumeLevelViewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(deviceMadeAndReleased)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_gpu
