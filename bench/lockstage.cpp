// The lock stage: text shades for a cover over a desktop picture, one screen's layout with its
// flow layout, a glass look, one read of the session's lock state from logind (a mock), the
// living cover's frame on the GPU, its GPU time record, and the stage model's shades memo.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

#include <unistd.h>

#include <cstdio>

#include "AllocationCounter.h"
#include "BriefTime.h"
#include "ShaderLibraryPath.h"
#include "app/Lock/LivingCover.h"
#include "app/LockStage/LockFlowView.h"
#include "app/LockStage/LockStageModel.h"
#include "app/LockStage/LockStageWindow.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "app/Lock/LockMonitor.h"
#include "core/Lock/LockCardGlass.h"
#include "core/Lock/LockFlow.h"
#include "core/Lock/LockLayout.h"
#include "core/Lock/StageLegibility.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"
#include "support/LockSeams.h"

namespace bench_lockstage {

namespace {

using tolvin::PaletteColor;

std::vector<PaletteColor> grid(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<PaletteColor> out;
    for (int i = 0; i < 576; ++i) out.emplace_back(u(rng), u(rng), u(rng));
    return out;
}

// A 24 x 24 cover over a 24 x 24 desktop picture: what the stage does once per cover or picture.
void BM_StageShades576Over576(benchmark::State& state) {
    const auto cover = grid(1), wall = grid(2);
    for (auto _ : state) {
        tolvin::StageShades shades(cover, wall, PaletteColor(0.95, 0.9, 0.85));
        benchmark::DoNotOptimize(shades);
    }
}
BENCHMARK(BM_StageShades576Over576)->Unit(benchmark::kMicrosecond);

// One screen's layout and the flow layout inside it: built on every view update, so no allocation.
void BM_LockLayoutWithFlowLayout(benchmark::State& state) {
    std::uint64_t before = benchsupport::allocationCount();
    double width = 1440;
    for (auto _ : state) {
        benchmark::DoNotOptimize(width);
        tolvin::LockLayout layout({width, 900}, 24, tolvin::LockLayout::Role::primary, tolvin::LockCardStyle::vinyl);
        tolvin::LockFlowLayout flow(layout.content, layout.screen.width);
        benchmark::DoNotOptimize(layout);
        benchmark::DoNotOptimize(flow);
    }
    state.counters["allocs"] =
        benchmark::Counter(double(benchsupport::allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LockLayoutWithFlowLayout)->Unit(benchmark::kNanosecond);

// The glass look of the card; white text over a white backdrop grows the smoke the longest.
void BM_GlassLook(benchmark::State& state) {
    const tolvin::LockGlassBackdrop white(PaletteColor::white, PaletteColor::white);
    for (auto _ : state) {
        auto look = tolvin::LockCardGlasses::look(tolvin::LockCardGlass::liquid, PaletteColor::white, white, 0);
        benchmark::DoNotOptimize(look);
    }
}
BENCHMARK(BM_GlassLook)->Unit(benchmark::kNanosecond);

// A colourful backdrop the smoke never rescues: every round to the maximum, over two colours.
void BM_GlassLookColourfulWorstCase(benchmark::State& state) {
    const tolvin::LockGlassBackdrop backdrop(PaletteColor(0.95, 0.85, 0.2), PaletteColor(0.3, 0.9, 0.95));
    for (auto _ : state) {
        auto look = tolvin::LockCardGlasses::look(tolvin::LockCardGlass::liquid, PaletteColor(0.9, 0.75, 0.95), backdrop, 0);
        benchmark::DoNotOptimize(look);
    }
}
BENCHMARK(BM_GlassLookColourfulWorstCase)->Unit(benchmark::kNanosecond);

// One blocking read of LockedHint from python3-dbusmock's logind on a private system bus.
void BM_SessionIsLocked(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
        state.SkipWithError("python3-dbusmock is not installed");
        return;
    }
    testsupport::PrivateSessionBus bus(testsupport::PrivateSessionBus::Kind::system);
    testsupport::DbusMock mock(bus.address(), "logind", "org.freedesktop.login1");
    if (!bus.ok() || !mock.ok() ||
        mock.call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession",
                  {"'c1'", "'seat0'", "uint32 1000", "'user'", "true"}) != 0 ||
        mock.call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                  {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                   "\"ret = '/org/freedesktop/login1/session/c1'\""}) != 0) {
        state.SkipWithError("the logind mock did not start");
        return;
    }
    // DBUS_SYSTEM_BUS_ADDRESS names the private bus while `bus` lives.
    bool locked = tolvin::LockMonitor::sessionIsLocked();
    for (auto _ : state) {
        locked = tolvin::LockMonitor::sessionIsLocked();
        benchmark::DoNotOptimize(locked);
    }
}
BENCHMARK(BM_SessionIsLocked)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// ---- living cover and stage model ---------------------------------------------------------


namespace {

std::size_t residentKilobytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE)) / 1024;
}

// One 1512 x 982 point view at scale 2 (a 1512 x 982 pixel drawable): the frame step and the
// GPU's work for it, waited for, so one iteration is one whole frame.
void BM_LivingFrameStep1512x982(benchmark::State& state) {
    auto device = platform::gpu::Device::make();
    auto library = device ? device->makeLibrary(shaderLibraryPath()) : nullptr;
    if (!library) return state.SkipWithError("no GPU device or shader library");
    tolvin::LockSeams::setLivingCoverGPU([&] { return tolvin::LivingCoverGPU{device, library}; });
    tolvin::LivingCoverPipeline::prewarm();
    if (!platform::RunLoop::main().runUntil([] { return tolvin::LivingCoverPipeline::ready() != nullptr; }, 120))
        return state.SkipWithError("the pipeline was not built");
    auto driver = std::make_shared<tolvin::LivingCoverDriver>(tolvin::LivingCoverDriver::Environment{
        .mediaTime = [] { return 10.0; }, .reduceMotion = [] { return false; }, .pulse = {}});
    driver->shared()->onCompleted = [] { platform::mainQueue().async([] {}); };
    driver->fade.emplace(tolvin::FlowGradient::controls(grid(3)));
    auto view = std::make_shared<tolvin::LivingCoverView>(nullptr, device);
    view->setBackingScale(2);
    view->setFrameSize({1512, 982});
    view->setInWindow(true);
    view->driver = driver;
    view->surface()->setOnFrame([] { platform::mainQueue().async([] {}); });
    driver->add(view);
    auto cover = tolvin::CoverPresenter::make();
    const std::size_t rssBefore = residentKilobytes();
    int refused = 0;
    for (auto _ : state) {
        // A frame the gate holds back (its drawables not yet shown) waits outside the timing.
        while (view->waiting() > 0) platform::RunLoop::main().runFor(0.001);
        const auto start = std::chrono::steady_clock::now();
        driver->advance(1.0 / 60, *cover);
        const int before = view->framesCommitted();
        const auto shown = view->surface()->frameCount();
        driver->drawFrame(*cover, false);
        if (view->framesCommitted() == before) {
            ++refused;
            state.SetIterationTime(0);
            continue;
        }
        // Done when the GPU finished it and it reached the view.
        platform::RunLoop::main().runUntil(
            [&] { return driver->inFlight() == 0 && view->surface()->frameCount() > shown; }, 10);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["refused"] = refused;
    const auto times = driver->gpuTimes();
    state.counters["frames"] = view->framesCommitted();
    state.counters["gpu_mean_ms"] = times.mean();
    state.counters["gpu_max_ms"] = times.maximum();
    state.counters["rss_growth_kb"] = double(residentKilobytes()) - double(rssBefore);
    tolvin::LockSeams::setLivingCoverGPU(nullptr);
}
BENCHMARK(BM_LivingFrameStep1512x982)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(benchsupport::minTime(3));

// The GPU time record over 100,000 frames: it keeps the last 240, so its memory stays flat.
void BM_LivingGPUTimes100000Frames(benchmark::State& state) {
    std::size_t capacity = 0;
    for (auto _ : state) {
        tolvin::LivingCoverDriver::GPUTimes times;
        for (int i = 0; i < 100000; ++i) times.add(1 + (i % 13) * 0.25);
        capacity = times.frames.gpu.capacity();
        benchmark::DoNotOptimize(times);
    }
    state.counters["kept"] = double(tolvin::LivingCoverDriver::GPUTimes::capacity);
    state.counters["bytes"] = double(capacity * sizeof(double));
}
BENCHMARK(BM_LivingGPUTimes100000Frames)->Unit(benchmark::kMillisecond);

// The stage's text shades: computed once per art and desktop picture, then served from the memo.
void BM_StageModelShadesMemo(benchmark::State& state) {
    tolvin::LockSettings settings(platform::UserDefaults::ephemeral("bench.lock"));
    settings.setBackground(tolvin::LockBackground::blurred);
    tolvin::LyricsEffectsStore effects(platform::UserDefaults::ephemeral("bench.lock.effects"));
    tolvin::LockStageModel model(settings, false, {.mediaTime = [] { return 0.0; },
                                                   .reduceMotion = [] { return false; },
                                                   .effects = &effects});
    tolvin::PlaybackSnapshot s;
    s.state = tolvin::PlaybackState::playing;
    tolvin::Track t;
    t.id = t.title = "A";
    t.duration = 200;
    s.track = t;
    model.cover->update(s, platform::Image::filled(256, 256, platform::Color(0.8, 0.6, 0.3)), std::string("A"), false);
    if (!platform::RunLoop::main().runUntil([&] { return model.cover->art() != nullptr; }, 30))
        return state.SkipWithError("no art");
    tolvin::StageWallpaper::Loaded wall;
    wall.id = 1;
    wall.samples = grid(4);
    model.setWallpaper(wall);
    for (auto _ : state) benchmark::DoNotOptimize(model.shades());
    state.counters["computed"] = model.shadesComputed();
}
BENCHMARK(BM_StageModelShadesMemo)->Unit(benchmark::kNanosecond);

// The flow view on a 1440 x 900 screen at scale 2, drawn the way a window draws: only the damage,
// into a kept canvas, on the virtual clock.
struct FlowStage {
    std::optional<platform::VirtualTime> time;  // set once the art is ready on the real clock
    tolvin::LockSettings settings{platform::UserDefaults::ephemeral("bench.flow")};
    tolvin::LyricsEffectsStore effects{platform::UserDefaults::ephemeral("bench.flow.effects")};
    std::shared_ptr<tolvin::LockStageModel> model = std::make_shared<tolvin::LockStageModel>(
        settings, false,
        tolvin::LockStageModel::Environment{.mediaTime = [] { return 0.0; }, .reduceMotion = [] { return false; }, .effects = &effects});
    tolvin::LockLayout layout{{1440, 900}, 24, tolvin::LockLayout::Role::primary, tolvin::LockCardStyle::card};
    std::unique_ptr<platform::ui::ViewHost> host;
    platform::Canvas canvas{platform::Size{1440, 900}, 2};
    double damaged = 0;  // square points repainted

    explicit FlowStage(tolvin::LockBackground background) {
        settings.setBackground(background);
        tolvin::PlaybackSnapshot s;
        s.state = tolvin::PlaybackState::playing;
        tolvin::Track t;
        t.id = t.title = t.artist = "A";
        t.duration = 200;
        s.track = t;
        s.capturedAt = platform::currentClock()->now();
        model->snapshot.set(s);
        model->cover->update(s, platform::Image::filled(512, 512, platform::Color(0.8, 0.6, 0.3)), std::string("A"), false);
        platform::RunLoop::main().runUntil([&] { return model->cover->art() != nullptr; }, 30);
        time.emplace();
        time->advance(1);
        const tolvin::CoverPalette palette = model->palette(model->background());
        host = std::make_unique<platform::ui::ViewHost>([this, palette] { return tolvin::LockFlowView(model, layout, palette); },
                                                        layout.screen, 2);
        frame();
    }
    void frame() {
        host->layout();
        const platform::Rect damage = host->takeDamage();
        damaged += damage.size.width * damage.size.height;
        if (damage.isEmpty()) return;
        canvas.save();
        canvas.clipToRect(damage.integral(2));
        canvas.clear();
        canvas.restore();
        host->draw(canvas, damage);
    }
};

// One frame of the card growing into the big cover (0.45 s, 27 frames at 60 Hz); argument 0 over
// the sharp background (the cover seen through the card), 1 over the blurred one.
void BM_FlowCardToCoverFrame(benchmark::State& state) {
    FlowStage stage(state.range(0) == 0 ? tolvin::LockBackground::sharp : tolvin::LockBackground::blurred);
    if (!stage.model->cover->art()) return state.SkipWithError("no art");
    int frames = 0;
    for (auto _ : state) {
        if (frames % 27 == 0) {
            state.PauseTiming();
            stage.model->show(tolvin::LockFlowStep::card, false);
            stage.frame();
            stage.model->tapCover();
            state.ResumeTiming();
        }
        stage.time->advance(1.0 / 60);
        stage.frame();
        ++frames;
    }
}
BENCHMARK(BM_FlowCardToCoverFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(2));

// A steady card step: the seek bar's second ticks and nothing else changes.
void BM_FlowSteadyCardFrame(benchmark::State& state) {
    FlowStage stage(state.range(0) == 0 ? tolvin::LockBackground::sharp : tolvin::LockBackground::blurred);
    if (!stage.model->cover->art()) return state.SkipWithError("no art");
    stage.damaged = 0;
    const auto runs = stage.host->bodyRunCount();
    for (auto _ : state) {
        stage.time->advance(1);
        stage.frame();
    }
    state.counters["damagedPoints"] = stage.damaged / double(state.iterations());
    state.counters["bodyRuns"] = double(stage.host->bodyRunCount() - runs) / double(state.iterations());
}
BENCHMARK(BM_FlowSteadyCardFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One screen's stage window (1440 x 900 at scale 2: backdrop, clock, card) laid out and drawn
// whole, as when it first shows or the screen changes; argument 0 over the sharp background, 1
// over the blurred one.
void BM_StageWindowFullRender(benchmark::State& state) {
    FlowStage stage(state.range(0) == 0 ? tolvin::LockBackground::sharp : tolvin::LockBackground::blurred);
    if (!stage.model->cover->art()) return state.SkipWithError("no art");
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Stage", 60, std::nullopt, 2));
    auto window = tolvin::makeLockStageWindow(*server, server->screens().front(), stage.model);
    if (!window) return state.SkipWithError("no window");
    auto& host = *window->content()->viewHost();
    platform::Canvas canvas{platform::Size{1440, 900}, 2};
    // The first drawing also scales the cover for the screen once; the frames after it are timed.
    host.layout();
    host.draw(canvas);
    for (auto _ : state) {
        host.setNeedsLayout();
        host.layout();
        canvas.clear();
        host.draw(canvas);
    }
}
BENCHMARK(BM_StageWindowFullRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_lockstage
