// The desktop scene: the motion step with its uniforms (every frame, must not allocate), a
// turntable and a halo frame at scale 2 on the CPU driver from encode to present, and a settled
// scene on the virtual clock, which must ask for no frames. The CPU driver runs two threads, as
// on a small laptop (an LP_NUM_THREADS already set wins).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "AllocationCounter.h"
#include "ShaderLibraryPath.h"
#include "app/Desktop/DesktopSceneRenderer.h"
#include "app/Desktop/DesktopSceneView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace bench_desktopscene {

namespace {

namespace gpu = platform::gpu;
using tolvin::DesktopMotion;
using tolvin::DesktopSceneStyle;

const bool kTwoDriverThreads = benchsupport::runs(__FILE__) && ::setenv("LP_NUM_THREADS", "2", 0) == 0;

void motionStep(benchmark::State& state) {
    DesktopMotion motion;
    tolvin::DesktopUniforms u;
    u.size = {380, 312};
    const auto before = benchsupport::allocationCount();
    bool playing = true;
    int i = 0;
    for (auto _ : state) {
        if (++i % 600 == 0) playing = !playing;
        motion.step(1.0 / 60, {playing, 0.4, false, true});
        u.motion = motion;
        auto floats = u.floats();
        benchmark::DoNotOptimize(floats);
    }
    state.counters["allocs"] =
        benchmark::Counter(double(benchsupport::allocationCount() - before), benchmark::Counter::kAvgIterations);
}

platform::ImageRef cover() {
    std::vector<std::uint8_t> px(256 * 256 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(i / 4 % 256), px[i + 1] = std::uint8_t(i / 1024), px[i + 2] = 120, px[i + 3] = 255;
    }
    return platform::Image::make(256, 256, std::move(px));
}

// Frames as the scene view draws them: next drawable, encode, present, commit, shown.
void frames(benchmark::State& state, DesktopSceneStyle style) {
    (void)kTwoDriverThreads;
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    auto renderer = library ? tolvin::DesktopSceneRenderer::make(device, library) : nullptr;
    if (!renderer) {
        state.SkipWithError("no desktop scene renderer");
        return;
    }
    renderer->setArtwork(cover(), "bench", false);
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setMaximumDrawableCount(3);
    const auto size = tolvin::DesktopSceneStyles::windowSize(style);
    layer->setDrawableSize(std::int32_t(size.width * 2), std::int32_t(size.height * 2));
    tolvin::DesktopUniforms u;
    u.size = size;
    u.scale = 2;
    u.margin = tolvin::DesktopSceneStyles::margin(style);
    u.hasArt = true;
    u.motion = DesktopMotion::settledFor({true, 0.4, false, true});
    for (int warm = 0; warm < 3; ++warm) {
        renderer->draw(style, u, layer->nextDrawable(), std::nullopt);
        layer->waitForPresentations();
    }
    timespec p0{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
    int n = 0;
    for (auto _ : state) {
        u.motion.step(1.0 / 60, {true, 0.4, false, true});
        auto drawable = layer->nextDrawable();
        renderer->draw(style, u, drawable, std::nullopt);
        drawable.reset();
        layer->waitForPresentations();
        ++n;
    }
    timespec p1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
    state.counters["cpu_ms"] = n ? ((p1.tv_sec - p0.tv_sec) * 1e3 + (p1.tv_nsec - p0.tv_nsec) / 1e6) / n : 0;
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(size.width * 2 * size.height * 2), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void turntableFrame(benchmark::State& state) { frames(state, DesktopSceneStyle::turntable); }
void haloFrame(benchmark::State& state) { frames(state, DesktopSceneStyle::aura); }

// A settled scene on the virtual clock: the frames it draws in ten seconds after its first.
void settledScene(benchmark::State& state) {
    platform::VirtualTime vt;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Bench", 60));
    platform::WindowServer::install(server);
    tolvin::FrameScheduler::Environment env;
    env.server = server;
    env.defaults = platform::UserDefaults::ephemeral("bench.desktop");
    env.clock = vt.sharedClock();
    env.windowList = [] { return std::vector<tolvin::FrameScheduler::WindowListEntry>{}; };
    auto scheduler = tolvin::FrameScheduler::make(env);
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    auto renderer = library ? tolvin::DesktopSceneRenderer::make(device, library) : nullptr;
    auto window = server->makeWindow({100, 100, 380, 312}, {platform::StyleMask::borderless, false, "Scene"});
    window->orderFront();
    double extra = 0;
    for (auto _ : state) {
        tolvin::DesktopSceneView::Environment ve{scheduler, vt.sharedClock(), device, [renderer] { return renderer; }};
        auto view = tolvin::DesktopSceneView::make(DesktopSceneStyle::turntable,
                                                   DesktopMotion::settledFor({false, 0.2, false, true}),
                                                   [] { return DesktopMotion::Inputs{false, 0.2, false, true}; }, ve);
        view->setFrameSize({380, 312});
        view->moveToWindow(window);
        vt.advance(0.5);
        const int first = view->framesDrawn();
        vt.advance(10);
        extra += view->framesDrawn() - first;
        view->stop();
        // Its last frame waits for its refresh on the virtual clock.
        vt.advance(0.1);
        view->layer()->waitForPresentations();
    }
    state.counters["frames_after_settling"] = extra / double(state.iterations());
    window->close();
    platform::WindowServer::install(nullptr);
}

}  // namespace

BENCHMARK(motionStep);
BENCHMARK(turntableFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(haloFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(settledScene)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace bench_desktopscene
