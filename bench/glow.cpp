// The screen glow: its record from a look (pure, every frame and screen), a glow frame on the CPU
// driver at two screen sizes (next drawable, encode, present, commit, wait) and one with nothing
// drawn, and the part of a frame the calling thread pays for; the controller's frame step (listen,
// look, record) on the virtual clock; one and three screens drawn together at 60 frames a second;
// a frame shown in a window on Xvfb as the glow window shows it (the X server scaling it up).
// The CPU driver runs two threads, as on a small laptop (an LP_NUM_THREADS already set wins).
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AllocationCounter.h"
#include "ProcessRunTime.h"
#include "ShaderLibraryPath.h"
#include "app/Glow/GlowController.h"
#include "app/Glow/GlowView.h"
#include "app/Rendering/GlowRenderer.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/gpu/ScaleUp.h"
#include "platform/gpu/Swapchain.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/Xvfb.h"
#include "support/doubles/FakePowerSources.h"

namespace bench_glow {

namespace {

namespace gpu = platform::gpu;

// Only when this file's benchmarks run: the others keep the driver's own count.
const bool kTwoDriverThreads = benchsupport::runs(__FILE__) && ::setenv("LP_NUM_THREADS", "2", 0) == 0;

tolvin::GlowLook runnerLook(double t) {
    tolvin::GlowLook l;
    l.style = tolvin::GlowStyle::runner;
    l.first = tolvin::PaletteColor(1, 0.7, 0.28);
    l.second = tolvin::PaletteColor(1, 0.42, 0.24);
    l.time = t;
    l.diduv = 0.6;
    l.level = 0.4;
    l.presence = 1;
    l.runner = t / 11.5;
    l.swell = 0.3;
    return l;
}

void uniforms(benchmark::State& state) {
    const tolvin::GlowScreenShape shape{{1512, 982}, 2, {200, 32}, 10};
    double t = 100;
    const auto before = benchsupport::allocationCount();
    for (auto _ : state) {
        t += 1.0 / 120;
        auto u = tolvin::GlowRenderer::uniforms(runnerLook(t), shape);
        benchmark::DoNotOptimize(u);
    }
    state.counters["allocs"] =
        benchmark::Counter(double(benchsupport::allocationCount() - before), benchmark::Counter::kAvgIterations);
}

// Frames as a glow view draws them, the pulse moving; `presence` 0 draws nothing (clear, present,
// commit, wait: what a frame costs besides shading).
// `reduce`: drawables as small as `glowReduction` allows, as a glow window draws them (the window
// scales them up; `scaleUp` times that part).
void timeFrames(benchmark::State& state, int w, int h, tolvin::GlowStyle style, double presence, bool stripClears = true,
                bool reduce = false) {
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    auto renderer = library ? tolvin::GlowRenderer::make(device, *library) : nullptr;
    if (!renderer) {
        state.SkipWithError("no glow renderer");
        return;
    }
    renderer->useStripClears(stripClears);
    tolvin::GlowView view({double(w), double(h)}, device);
    view.setWindowScale(1);
    tolvin::GlowLook look = runnerLook(0);
    look.style = style;
    look.presence = presence;
    const tolvin::GlowScreenShape shape{{double(w), double(h)}, 1, {}, 0};
    if (reduce) view.setReduction(tolvin::glowReduction(tolvin::GlowRenderer::uniforms(look, shape)));
    state.counters["reduced_by"] = view.reduction();
    double t = 0, mainThread = 0;
    std::uint64_t allocs = 0;
    int frames = 0;
    // The view's drawables made before timing, as on screen after the first frames: the calling
    // thread makes each drawable's texture (allocated and cleared on the device, waited for) when
    // first asked, which at 2560 x 1600 took 1.5-2 ms of the timed frames' average. Reported apart.
    const auto w0 = std::chrono::steady_clock::now();
    for (int warm = 0; warm < 4; ++warm) {
        t += 1.0 / 60;
        if (auto drawable = view.freeDrawable(t))
            renderer->draw(tolvin::GlowRenderer::uniforms(look, shape), drawable, std::nullopt);
        view.layer()->waitForPresentations();
    }
    const double firstFrames = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    // The process's processor time: both driver threads' work, which a loaded machine stretches
    // less than the wall clock.
    timespec p0{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
    const auto all0 = benchsupport::allocationCount();
    for (auto _ : state) {
        t += 1.0 / 60;
        look.time = t;
        look.diduv = 0.5 + 0.5 * std::sin(t * 6);
        look.runner = t / 11.5;
        const auto a0 = benchsupport::threadAllocationCount();
        const auto c0 = std::chrono::steady_clock::now();
        auto drawable = view.freeDrawable(t);
        if (!drawable) {
            view.layer()->waitForPresentations();
            continue;
        }
        renderer->draw(tolvin::GlowRenderer::uniforms(look, shape), drawable, std::nullopt);
        mainThread += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
        allocs += benchsupport::threadAllocationCount() - a0;
        ++frames;
        drawable.reset();
        view.layer()->waitForPresentations();
    }
    timespec p1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
    state.counters["first_4_frames_ms"] = firstFrames * 1000;
    state.counters["cpu_ms"] = frames ? ((p1.tv_sec - p0.tv_sec) * 1e3 + (p1.tv_nsec - p0.tv_nsec) / 1e6) / frames : 0;
    state.counters["main_thread_ms"] = frames ? mainThread / frames * 1000 : 0;
    state.counters["main_thread_allocs"] = frames ? double(allocs) / frames : 0;
    // Every thread's: the queue's, the presenter's and the driver's too.
    state.counters["allocs"] = frames ? double(benchsupport::allocationCount() - all0) / frames : 0;
}

// `strips` 0: each frame clears its drawable whole, as before; `reduced` 1: smaller drawables.
void glowFrame(benchmark::State& state) {
    timeFrames(state, int(state.range(0)), int(state.range(1)), tolvin::GlowStyle(state.range(2)), 1,
               state.range(3) != 0, state.range(4) != 0);
}

// The host's part of showing a smaller drawable: the strips a glow frame lights at w x h, scaled
// up from a drawable `glowReduction` smaller (what the window's copy does once the pixels are
// read back).
void scaleUp(benchmark::State& state) {
    const int W = int(state.range(0)), H = int(state.range(1));
    tolvin::GlowLook look = runnerLook(0);
    look.style = tolvin::GlowStyle(state.range(2));
    const auto record =
        tolvin::GlowRenderer::uniforms(look, tolvin::GlowScreenShape{{double(W), double(H)}, 1, {}, 0});
    const int k = tolvin::glowReduction(record), w = (W + k - 1) / k, h = (H + k - 1) / k;
    std::vector<std::uint8_t> source(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = std::uint8_t(i * 2654435761u >> 24);
    std::vector<gpu::PixelRect> strips;
    tolvin::GlowRenderer::drawnRects(tolvin::glowFitted(record, w, h), w, h, strips);
    std::vector<gpu::PixelRect> out;
    for (const auto& r : strips) {
        const auto [x0, x1] = gpu::ScaleUp::scaledSpan(r.x, r.x + r.width, w, W);
        const auto [y0, y1] = gpu::ScaleUp::scaledSpan(r.y, r.y + r.height, h, H);
        out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    std::vector<std::uint8_t> into(std::size_t(W) * std::size_t(H) * 4);
    gpu::ScaleUp up;
    std::uint64_t pixels = 0;
    for (auto _ : state) {
        for (const auto& r : out) {
            up.scale(source.data(), {0, 0, w, h}, {w, h}, {W, H}, r, into.data());
            pixels += std::uint64_t(r.width) * std::uint64_t(r.height);
        }
        benchmark::DoNotOptimize(into.data());
    }
    state.counters["reduced_by"] = k;
    state.counters["pixels"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}

// A glow frame at w x h as a glow window shows it: the edges on a 120 BPM kick, drawn into a
// drawable `glowReduction` smaller, copied into a 32-bit window on Xvfb and scaled up there by the
// X server (only the strips that may have changed). `cpu_ms`: this process's processor time a
// frame, every thread (the driver's, the layer's queue and its presenting thread); `x_server_ms`:
// the X server's; `copied_on_host`: whether the last frame's pixels were copied on the host on
// their way to the server.
void windowFrame(benchmark::State& state) {
    const int W = int(state.range(0)), H = int(state.range(1));
    testsupport::Xvfb xvfb({"-screen", "0", std::to_string(W) + "x" + std::to_string(H) + "x24"});
    xcb_connection_t* c = xvfb.ok() ? xcb_connect(xvfb.display().c_str(), nullptr) : nullptr;
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        state.SkipWithError("no Xvfb");
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_visualid_t argb = 0;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !argb; xcb_depth_next(&d))
        if (d.data->depth == 32)
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem && !argb; xcb_visualtype_next(&v))
                if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) argb = v.data->visual_id;
    auto device = gpu::Device::make();
    auto library = device ? device->makeLibrary(shaderLibraryPath()) : nullptr;
    auto renderer = library ? tolvin::GlowRenderer::make(device, *library) : nullptr;
    if (!argb || !renderer) {
        xcb_disconnect(c);
        state.SkipWithError(argb ? "no glow renderer" : "no 32-bit visual");
        return;
    }
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, argb);
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0, 1, colormap};  // border pixel, override-redirect, colormap
    xcb_create_window(c, 32, window, screen->root, 0, 0, std::uint16_t(W), std::uint16_t(H), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, argb,
                      XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    {
        tolvin::GlowView view({double(W), double(H)}, device);
        view.setWindowScale(1);
        tolvin::GlowLook look = runnerLook(0);
        look.style = tolvin::GlowStyle::edges;
        const tolvin::GlowScreenShape shape{{double(W), double(H)}, 1, {}, 0};
        view.setReduction(tolvin::glowReduction(tolvin::GlowRenderer::uniforms(look, shape)));
        std::string why;
        auto chain = gpu::SwapchainLayer::make(view.layer(), c, window, &why);
        if (!chain || !chain->copiesIntoWindow()) {
            state.SkipWithError(chain ? "the driver presents to this window itself" : why.c_str());
        } else {
            double t = 0;
            auto frame = [&] {
                t += 1.0 / 60;
                const double sinceKick = std::fmod(t, 0.5);
                look.time = t;
                look.diduv = std::exp(-sinceKick / 0.3);
                look.level = 0.3 + 0.3 * std::exp(-sinceKick / 0.2);
                auto drawable = view.freeDrawable(t);
                if (drawable) renderer->draw(tolvin::GlowRenderer::uniforms(look, shape), drawable, std::nullopt);
                drawable.reset();
                view.layer()->waitForPresentations();
            };
            for (int warm = 0; warm < 8; ++warm) frame();  // drawables, the pixmap and the segment made
            timespec p0{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
            const double x0 = bench::runNanoseconds(xvfb.pid());
            std::int64_t frames = 0;
            for (auto _ : state) {
                frame();
                ++frames;
            }
            timespec p1{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
            const double x1 = bench::runNanoseconds(xvfb.pid());
            const double n = double(std::max<std::int64_t>(frames, 1));
            state.counters["cpu_ms"] = ((p1.tv_sec - p0.tv_sec) * 1e3 + (p1.tv_nsec - p0.tv_nsec) / 1e6) / n;
            state.counters["x_server_ms"] = (x1 - x0) / 1e6 / n;
            state.counters["reduced_by"] = view.reduction();
            state.counters["copied_on_host"] = chain->lastFrameCopiedOnHost();
            state.counters["scaled_by_server"] = chain->lastFrameScaledByServer();
        }
    }
    xcb_disconnect(c);
}

void emptyFrame(benchmark::State& state) {
    timeFrames(state, int(state.range(0)), int(state.range(1)), tolvin::GlowStyle::edges, 0);
}

// The controller's side of a frame, with the drawing left out: a panel that only makes the record.
class RecordOnlyPanel final : public tolvin::GlowController::Panel {
public:
    explicit RecordOnlyPanel(std::shared_ptr<platform::Window> w) : window_(std::move(w)) {}
    const std::shared_ptr<platform::Window>& window() const override { return window_; }
    Drawn draw(double, const std::function<tolvin::GlowUniforms()>& record) override {
        auto u = record();
        benchmark::DoNotOptimize(u);
        ++frames;
        return Drawn::drawn;
    }
    static inline std::int64_t frames = 0;

private:
    std::shared_ptr<platform::Window> window_;
};

// Music at 120 BPM as the engine reports it: a beat every half second, the level swinging.
class BeatEngine final : public tolvin::GlowController::Engine {
public:
    explicit BeatEngine(std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {}
    std::shared_ptr<tolvin::RingBuffer> ring() const override { return nullptr; }
    tolvin::GlowSignal signal() const override {
        const double t = clock_->mediaTime();
        tolvin::GlowSignal s;
        s.isSilent = false;
        s.beatCount = std::int64_t(t * 2);
        s.lastBeatStrength = 0.8;
        s.level = 0.5 + 0.4 * std::sin(t * 12.566);
        s.tempo = 120;
        s.lastNonZero = t;
        return s;
    }
    void start(double) override {}
    void pause() override {}
    void stop() override {}
    void demo(std::optional<double>) override {}

private:
    std::shared_ptr<platform::Clock> clock_;
};

// One frame period of the controller on the virtual clock, beat mode, per screen: the frame
// scheduler's tick, the listening step (once for all screens), the look and the record.
void frameStep(benchmark::State& state) {
    const int screens = int(state.range(0));
    const auto style = tolvin::GlowStyle(state.range(1));
    platform::VirtualTime vt;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    for (int i = 0; i < screens; ++i)
        server->addScreen(platform::HeadlessWindowServer::makeScreen({double(i) * 1280, 0, 1280, 800}, std::uint32_t(i + 1),
                                                                     "Screen", 60));
    auto power = std::make_shared<platform::FakePowerSources>();
    power->snapshot = platform::FakePowerSources::mains();
    auto defaults = platform::UserDefaults::ephemeral("bench.glow");
    tolvin::FrameScheduler::Environment fenv;
    fenv.server = server;
    fenv.power = power;
    fenv.defaults = defaults;
    fenv.clock = vt.sharedClock();
    fenv.windowList = [] { return std::vector<tolvin::FrameScheduler::WindowListEntry>{}; };
    fenv.ourPID = 4242;
    auto scheduler = tolvin::FrameScheduler::make(fenv);
    auto features = std::make_shared<tolvin::FeatureRegistry>(tolvin::FeatureCatalog::all(),
                                                              std::make_shared<tolvin::InMemoryFlagStore>(), nullptr);
    features->setEnabled(tolvin::FeatureCatalog::beatGlow, true);
    defaults->set(tolvin::GlowController::consentKey, platform::PlistValue(true));
    tolvin::GlowController::Environment env;
    env.server = server;
    env.scheduler = scheduler;
    env.defaults = defaults;
    env.clock = vt.sharedClock();
    env.rendererAvailability = [] { return tolvin::GlowRenderer::Availability::ready; };
    env.makePanel = [server](const platform::Screen& screen, tolvin::GlowWindow::Space, std::string*) {
        return std::make_unique<RecordOnlyPanel>(server->makeWindow(screen.frame, platform::WindowOptions{}));
    };
    auto clock = vt.sharedClock();
    env.makeEngine = [clock](std::function<void()>, std::function<void()>) {
        return std::make_shared<BeatEngine>(clock);
    };
    env.players = [] { return std::vector<tolvin::AudioProcess>{}; };
    env.tapQueue = [](std::function<void()>) {};
    env.isLocked = [] { return false; };
    env.isPlaying = [] { return true; };
    env.artwork = [] { return platform::ImageRef(); };
    env.processCover = [](platform::ImageRef, std::function<void(std::optional<tolvin::CoverPalette>)>) {};
    tolvin::BeatDiduv feed;
    env.beatFeed = &feed;
    auto glow = tolvin::GlowController::make(features, nullptr, nullptr, env);
    glow->start();
    glow->update([style](tolvin::GlowSettings& s) {
        s.mode = tolvin::GlowMode::beat;
        s.style = style;
    });
    glow->demo(120);  // beat mode without a tap: the engine's signal drives the frames
    vt.advance(1);
    RecordOnlyPanel::frames = 0;
    const auto unchangedBefore = glow->framesUnchanged();
    const auto allocsBefore = benchsupport::threadAllocationCount();
    for (auto _ : state) vt.advance(1.0 / 60);
    const auto allocs = benchsupport::threadAllocationCount() - allocsBefore;
    const auto unchanged = glow->framesUnchanged() - unchangedBefore;
    if (RecordOnlyPanel::frames + unchanged < state.iterations() * screens * 9 / 10)
        state.SkipWithError("fewer frames drawn or left unchanged than screens x periods");
    state.counters["frames_per_period"] = double(RecordOnlyPanel::frames) / double(state.iterations());
    // Frames left undrawn because no pixel would have moved by a step (the runner draws every one).
    state.counters["unchanged_per_period"] = double(unchanged) / double(state.iterations());
    // The main thread's allocations a period: the frame clock's tick, listening, the look, the record.
    state.counters["allocs_per_period"] = double(allocs) / double(state.iterations());
    state.counters["us_per_screen_frame"] = benchmark::Counter(double(screens) * double(state.iterations()),
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(tolvin::glowstyle::rawValue(style)));
    glow->stop();
}

// One, or three, 1280 x 800 screens drawn for one 60 Hz period: the calling (main) thread's part
// of all of them, and the whole period until every frame was presented.
void screensAt60(benchmark::State& state) {
    const int screens = int(state.range(0));
    auto device = gpu::Device::make();
    auto library = device ? device->makeLibrary(shaderLibraryPath()) : nullptr;
    auto renderer = library ? tolvin::GlowRenderer::make(device, *library) : nullptr;
    if (!renderer) {
        state.SkipWithError("no glow renderer");
        return;
    }
    std::vector<std::unique_ptr<tolvin::GlowView>> views;
    for (int i = 0; i < screens; ++i) {
        views.push_back(std::make_unique<tolvin::GlowView>(platform::Size{1280, 800}, device));
        views.back()->setWindowScale(1);
    }
    tolvin::GlowLook look = runnerLook(0);
    look.style = tolvin::GlowStyle::edges;
    const tolvin::GlowScreenShape shape{{1280, 800}, 1, {}, 0};
    double t = 0, mainThread = 0;
    std::int64_t periods = 0, frames = 0;
    // Every view's drawables made once before timing, as on screen after the first frames.
    for (int warm = 0; warm < 4; ++warm)
        for (auto& view : views) {
            t += 1.0 / 60;
            if (auto drawable = view->freeDrawable(t))
                renderer->draw(tolvin::GlowRenderer::uniforms(look, shape), drawable, std::nullopt);
            view->layer()->waitForPresentations();
        }
    for (auto _ : state) {
        t += 1.0 / 60;
        look.time = t;
        look.diduv = 0.5 + 0.5 * std::sin(t * 6);
        const auto c0 = std::chrono::steady_clock::now();
        for (auto& view : views) {
            auto drawable = view->freeDrawable(t);
            if (!drawable) continue;
            renderer->draw(tolvin::GlowRenderer::uniforms(look, shape), drawable, std::nullopt);
            ++frames;
        }
        mainThread += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
        ++periods;
        for (auto& view : views) view->layer()->waitForPresentations();
    }
    state.counters["main_thread_ms"] = periods ? mainThread / double(periods) * 1000 : 0;
    state.counters["frames_per_period"] = periods ? double(frames) / double(periods) : 0;
}

}  // namespace

BENCHMARK(frameStep)
    ->Args({1, int(tolvin::GlowStyle::edges)})
    ->Args({3, int(tolvin::GlowStyle::edges)})
    ->Args({1, int(tolvin::GlowStyle::runner)})
    ->ArgNames({"screens", "style"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(screensAt60)->Arg(1)->Arg(3)->ArgName("screens")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(uniforms);
BENCHMARK(glowFrame)
    ->Args({1280, 800, 2, 1, 0})
    ->Args({1280, 800, 3, 1, 0})
    ->Args({1920, 1080, 2, 0, 0})
    ->Args({1920, 1080, 2, 1, 0})
    ->Args({1920, 1080, 2, 0, 1})
    ->Args({1920, 1080, 2, 1, 1})
    ->Args({1920, 1080, 3, 1, 1})
    ->Args({2560, 1600, 2, 1, 0})
    ->Args({2560, 1600, 3, 1, 0})
    ->ArgNames({"w", "h", "style", "strips", "reduced"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(scaleUp)
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 3})
    ->ArgNames({"w", "h", "style"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(windowFrame)->Args({1920, 1080})->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(emptyFrame)
    ->Args({1280, 800})
    ->Args({1920, 1080})
    ->Args({2560, 1600})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace bench_glow
