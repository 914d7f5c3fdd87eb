// The lyrics stage's view: a chrome fade (the strip alone rebuilds; the picture is never placed
// again) and a live-resize layout at 1280 x 800, both through the window's content host at scale 2
// on the headless server. The first benchmarks draw no GPU picture (no renderer): they are the
// view's own costs around it; the ones after them draw it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "BriefTime.h"
#include "ShaderLibraryPath.h"
#include "SyntheticLyrics.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsStageView.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Lyrics/LRC.h"
#include "platform/gpu/Device.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Text.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/Window.h"
#include "support/LyricsSceneProbe.h"

namespace bench_lyricsstage {

namespace {

using namespace tolvin;

// The stage's surroundings on the headless server: one 1920 x 1080 screen, a frame scheduler of its
// own, and the given clock (null: the real one).
LyricsStageController::Environment stageEnvironment(const std::shared_ptr<platform::HeadlessWindowServer>& server,
                                                    LyricsStageSettings& settings, LyricsStageHotKey& hotKey,
                                                    LyricsLookStore& looks,
                                                    const std::shared_ptr<platform::Clock>& clock) {
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1920, 1080}, 1, "Screen", 60));
    platform::WindowServer::install(server);
    FrameScheduler::Environment f;
    f.server = server;
    f.defaults = platform::UserDefaults::ephemeral("bench.stage.frames");
    f.clock = clock;
    f.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
    LyricsStageController::Environment e;
    e.server = server;
    e.settings = &settings;
    e.hotKey = &hotKey;
    e.looks = &looks;
    e.clock = clock;
    e.scheduler = FrameScheduler::make(f);
    e.scene.clock = clock;
    e.scene.looks = &looks;
    return e;
}

struct Bench {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    LyricsStageSettings settings{platform::UserDefaults::ephemeral("bench.stage.settings")};
    LyricsStageHotKey hotKey{[this] { return std::static_pointer_cast<platform::WindowServer>(server); }};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("bench.stage.looks")};
    std::shared_ptr<LyricsStageController> stage;

    Bench() {
        auto e = stageEnvironment(server, settings, hotKey, looks, vt.sharedClock());
        e.scene.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        stage = LyricsStageController::make(nullptr, nullptr, nullptr, nullptr, e);
        settings.saveFrame({100, 100, 1280, 800});
        stage->perform(LyricsStageAction::open(LyricsStagePresentation::window));
        vt.runPending();
    }
    ~Bench() {
        stage.reset();
        platform::WindowServer::install(nullptr);
    }
    // One frame as the window draws it: layout, then the damage repainted.
    void frame(platform::Canvas& canvas) {
        auto host = stage->stageView()->contentHost();
        for (const auto& r : host->takeDamageRects()) host->draw(canvas, r);
    }
};

void BM_StageChromeFadeFrame(benchmark::State& state) {
    Bench b;
    auto view = b.stage->stageView();
    auto host = view->contentHost();
    platform::Canvas canvas({1280, 800}, 2);
    b.frame(canvas);
    const auto placed = view->host()->layoutCount();
    bool visible = false;
    for (auto _ : state) {
        view->setChrome(visible);
        visible = !visible;
        b.vt.advance(1.0 / 60);
        b.frame(canvas);
    }
    state.counters["picture_layouts"] = double(view->host()->layoutCount() - placed);
}
BENCHMARK(BM_StageChromeFadeFrame)->Unit(benchmark::kMicrosecond);

void BM_StageLiveResizeLayout1280x800(benchmark::State& state) {
    Bench b;
    auto view = b.stage->stageView();
    platform::Canvas canvas({1281, 800}, 2);
    int i = 0;
    // During a live resize the picture keeps its size: only the view around it is laid out.
    view->host()->holdsLayout = true;
    for (auto _ : state) {
        view->layout({1280.0 + (i++ & 1), 800});
        b.frame(canvas);
    }
}
BENCHMARK(BM_StageLiveResizeLayout1280x800)->Unit(benchmark::kMicrosecond);

// The same through the window: new sizes as the window manager sends them during a drag (a burst,
// so the picture's size is held), each with the window's own backing image at the new size.
void BM_StageLiveResizeWindowFrame1280x800(benchmark::State& state) {
    Bench b;
    auto view = b.stage->stageView();
    auto window = b.stage->window();
    platform::Canvas canvas({1281, 800}, 2);
    const platform::Rect at = window->frame();
    int i = 0;
    for (auto _ : state) {
        window->setFrame(platform::Rect(at.minX(), at.minY(), 1280.0 + (i++ & 1), 800));
        b.vt.advance(1.0 / 60);
        b.frame(canvas);
    }
    state.counters["held"] = view->inLiveResize() ? 1 : 0;
}
BENCHMARK(BM_StageLiveResizeWindowFrame1280x800)->Unit(benchmark::kMicrosecond);

}  // namespace



// ---- through the renderer -----------------------------------------------------------------
// The same stage drawing its picture with the real lyrics renderer on the device (lavapipe on
// machines without a GPU), on the real clock: frames come from the frame scheduler's display link
// and reach the view through the drawable layer's read-back. Run pinned to two cores with
// LP_NUM_THREADS=2, twice, so the second run finds the driver's shader disk cache filled.

namespace {

// The headless server, telling each window's display as it is handed to the screen.
struct PresentingServer : platform::HeadlessWindowServer {
    std::function<void(platform::Window&)> presented;
    void backendPresent(platform::Window& window) override {
        if (presented) presented(window);
    }
};

struct DrawnStage {
    std::shared_ptr<PresentingServer> server = std::make_shared<PresentingServer>();
    LyricsStageSettings settings{platform::UserDefaults::ephemeral("bench.drawnstage.settings")};
    LyricsStageHotKey hotKey{[this] { return std::static_pointer_cast<platform::WindowServer>(server); }};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("bench.drawnstage.looks")};
    std::shared_ptr<LyricsService> service =
        std::make_shared<LyricsService>(std::make_shared<benchsupport::QuietPlayer>(), LyricsService::LookupFunction{});
    std::shared_ptr<LyricsStageController> stage;

    DrawnStage() {
        ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
        auto e = stageEnvironment(server, settings, hotKey, looks, nullptr);
        e.reduceMotion = [] { return false; };
        // For comparisons in one program: STAGE_NO_DRAFT draws the first frame at the full scale,
        // STAGE_POOL_CHAINS builds the pipelines on the worker pool.
        e.draftsFirstFrame = std::getenv("STAGE_NO_DRAFT") == nullptr;
        LyricsRenderer::useOwnBuildThreads(std::getenv("STAGE_POOL_CHAINS") == nullptr);
        stage = LyricsStageController::make(service, nullptr, nullptr, nullptr, e);
        settings.setPresentation(LyricsStagePresentation::window);
        settings.saveFrame({100, 100, 1280, 800});
        Track t;
        t.id = "bench|stage";
        t.title = "Song";
        t.duration = 400;
        service->track = t;
        service->lyrics = LRC::parse(benchsupport::syntheticSong(120, 6), 400);
        service->state = LyricsService::State::synced();
        service->clock().update(t.id, 30, true, 400, platform::currentClock()->mediaTime(), false);
        stage->start();
    }
    ~DrawnStage() {
        stage.reset();
        platform::RunLoop::main().runUntil([] { return false; }, 0.2);
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }
    void pressHotKey() {
        server->pressHotKey(platform::KeyCode::l, platform::ModifierFlags::command | platform::ModifierFlags::option |
                                                      platform::ModifierFlags::control);
    }
    // The open stage's picture, or the one a closed stage keeps.
    std::shared_ptr<ConstellationView> surface() const {
        auto view = stage->stageView();
        return view ? view->host()->surface() : stage->keptSurface();
    }
    std::uint64_t shown() const {
        auto s = surface();
        return s ? s->surface()->frameCount() : 0;
    }
    // Waits until every frame the kept renderer has on the device is done (its three slots free)
    // and shown.
    void drainDevice() {
        const auto& scene = stage->scene() ? stage->scene() : stage->keptScene();
        if (!scene || !scene->renderer()) return;
        auto& slots = scene->renderer()->inFlight();
        for (int i = 0; i < 3; ++i) slots.acquire();
        slots.release(3);
        if (const auto& kept = stage->keptSurface()) kept->layer()->waitForPresentations();
    }
    // Runs the loop until the picture has a frame after `count`; false after 10 s.
    bool waitPast(std::uint64_t count) {
        return platform::RunLoop::main().runUntil([&] { return shown() > count; }, 10);
    }
    // Runs the loop until a frame with the song's words has been shown; false after 10 s.
    bool waitForWords() {
        int drawn = 0;
        auto& loop = platform::RunLoop::main();
        return loop.runUntil(
                   [&] {
                       const auto& scene = stage->scene();
                       if (!scene || !inspect(scene).drewWords()) return false;
                       drawn = inspect(scene).framesDrawn();
                       return true;
                   },
                   10) &&
               loop.runUntil([&] { return shown() >= std::uint64_t(drawn); }, 10);
    }
};

// From the hot key's handling to the window's first display showing the song's words: the first
// frame with them that the renderer presented into the stage's view (frames_before_words: those
// drawn before it with the backdrop alone; new_frame_ms: until it reached the view), or, on a
// reopening, the kept picture of the same song and look, shown while the new frame is drawn
// (kept_shown: the share of openings that ended so).
// Arg 0: the first opening of the process, the device and the pipelines made on the way (these from
// the driver's disk cache, warm after the benchmark's earlier runs); arg 1: later openings, each
// within the time a closed stage keeps its picture, 0.1 s after the close (the device may still be
// drawing the last opening's frames); arg 2: the same once the device has finished and shown them;
// arg 3: each opening after the closed stage let its picture go and the device went with it (the
// application's state a minute after the stage closed), so the device, the pipelines and the
// song's atlas are made again; arg 4: the stage opened while another surface (the island) holds
// the device, each time after the closed stage let its picture go, so the pipelines and the atlas
// are made again but not the device; arg 5: the same with text laid out in the process before.
// Arg 0 is the process's first opening only where it runs first, and args 4 and 5 only where they
// run alone (`--benchmark_filter=FirstFrameAfterHotKey/4`): first_ms is that opening.
void BM_StageFirstFrameAfterHotKey(benchmark::State& state) {
    const bool released = state.range(0) == 3;
    const bool warmDevice = state.range(0) >= 4;
    // The other surface's device: made, and one submission run on it, before the stage is asked.
    std::shared_ptr<platform::gpu::Device> heldDevice;
    if (warmDevice) {
        heldDevice = ShaderLibrary::device();
        if (!heldDevice) return state.SkipWithError("no device");
        auto queue = heldDevice->makeCommandQueue();
        auto commands = queue ? queue->makeCommandBuffer() : nullptr;
        if (!commands) return state.SkipWithError("no command buffer");
        commands->commit();
        commands->waitUntilCompleted();
    }
    // Arg 5: text has been laid out in the process too, as the application's island and menus
    // have by the time the key is pressed (the font configuration read and a font opened).
    if (state.range(0) == 5) {
        platform::TextLayout laid("Lyrics", platform::TextOptions{});
        benchmark::DoNotOptimize(laid.size());
    }
    if (released) {
        platform::gpu::Device::setReleasedWhenUnused(true);
        // Earlier cases of this process made the device while it was kept for good, and their
        // pipelines and atlases hold it still: let them go, so the device measured here is one
        // made under the rule and let go by it.
        LyricsRenderer::releaseSharedWhenUnused();
        LyricsAtlasShare::forgetAll();
        if (!platform::RunLoop::main().runUntil([] { return !platform::gpu::Device::isDriverLoaded(); }, 10))
            return state.SkipWithError("the earlier cases' device was not released");
    }
    DrawnStage d;
    const auto letGo = [&] {
        d.stage->stop();
        return platform::RunLoop::main().runUntil([] { return !platform::gpu::Device::isDriverLoaded(); }, 10);
    };
    if (released) {
        d.pressHotKey();
        if (!d.waitForWords()) return state.SkipWithError("no frame");
        d.pressHotKey();
        platform::RunLoop::main().runUntil([&] { return !d.stage->state().isOpen(); }, 5);
        if (!letGo()) return state.SkipWithError("the device was not released");
    } else if (state.range(0) >= 1 && !warmDevice) {
        d.pressHotKey();
        if (!d.waitForWords()) return state.SkipWithError("no frame");
        d.pressHotKey();
        platform::RunLoop::main().runUntil([&] { return !d.stage->state().isOpen(); }, 5);
        if (state.range(0) == 2) d.drainDevice();
    }
    bool keptPicture = true;
    // Where the time goes: up to the scene handing its first frame with the words to the renderer
    // (preparation, pipelines, layout: ours), then the device's work and the read-back until that
    // frame reaches the view (new_frame_ms), and the window's display that shows the words.
    double toDraw = 0, toNewFrame = 0, first = 0;
    int framesBeforeWords = 0, keptShown = 0;
    std::pair<std::int32_t, std::int32_t> size{};
    for (auto _ : state) {
        // The scene is made when the stage opens, or kept from before.
        const auto kept = d.stage->keptScene();
        const int drawn = kept ? inspect(kept).framesDrawn() : 0;
        // A kept picture that last drew the words shows them, unless the stage hides it.
        const bool keptWords = kept && inspect(kept).drewWords();
        keptPicture = keptPicture && d.stage->keepsPicture();
        // A kept surface has shown frames of the last opening.
        const auto shownBefore = d.shown();
        // The first frame with the song's words: one drawn while they are still being prepared
        // (the backdrop alone) is not the stage's picture yet. Frames are shown in the order they
        // were drawn: the words' frame once as many as were drawn up to it.
        int drawnToWords = 0;
        const auto wordsDrawn = [&] {
            if (drawnToWords > 0) return true;
            const auto& scene = d.stage->scene();
            if (!scene) return false;
            const auto probe = inspect(scene);
            if (!probe.drewWords()) return false;
            drawnToWords = probe.framesDrawn() - (scene == kept ? drawn : 0);
            return drawnToWords > 0;
        };
        const auto newFrameShown = [&] { return wordsDrawn() && d.shown() >= shownBefore + std::uint64_t(drawnToWords); };
        std::optional<std::chrono::steady_clock::time_point> onScreen;
        bool fromKept = false;
        d.server->presented = [&](platform::Window& window) {
            if (onScreen || &window != d.stage->window().get()) return;
            const auto view = d.stage->stageView();
            if (!view || !view->host()->showsPicture()) return;
            if (newFrameShown() || keptWords) {
                onScreen = std::chrono::steady_clock::now();
                fromKept = !newFrameShown();
            }
        };
        const auto start = std::chrono::steady_clock::now();
        d.pressHotKey();
        platform::RunLoop::main().runUntil(wordsDrawn, 10);
        const auto handed = std::chrono::steady_clock::now();
        if (!platform::RunLoop::main().runUntil(newFrameShown, 10))
            return state.SkipWithError("no frame within 10 s");
        const auto newFrame = std::chrono::steady_clock::now();
        if (!platform::RunLoop::main().runUntil([&] { return onScreen.has_value(); }, 10))
            return state.SkipWithError("the words were not displayed within 10 s");
        d.server->presented = nullptr;
        framesBeforeWords += drawnToWords - 1;
        keptShown += fromKept ? 1 : 0;
        size = d.surface()->layer()->drawableSize();
        const double seconds = std::chrono::duration<double>(*onScreen - start).count();
        toDraw += std::chrono::duration<double>(handed - start).count();
        toNewFrame += std::chrono::duration<double>(newFrame - start).count();
        state.SetIterationTime(seconds);
        if (first == 0) first = seconds;
        d.pressHotKey();
        platform::RunLoop::main().runUntil([&] { return !d.stage->state().isOpen(); }, 5);
        platform::RunLoop::main().runUntil([] { return false; }, 0.1);
        if (state.range(0) == 2) d.drainDevice();
        if (released && !letGo()) return state.SkipWithError("the device was not released");
        // The closed stage lets its picture, pipelines and atlases go; the held device stays.
        if (warmDevice) {
            d.stage->stop();
            if (!platform::RunLoop::main().runUntil([&] { return !d.stage->keptScene() && !LyricsRenderer::ready(); }, 10))
                return state.SkipWithError("the stage's pipelines were not let go");
        }
    }
    if (released) platform::gpu::Device::setReleasedWhenUnused(false);
    const double n = double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["first_ms"] = first * 1000;
    state.counters["to_first_draw_ms"] = toDraw / n * 1000;
    state.counters["new_frame_ms"] = toNewFrame / n * 1000;
    state.counters["picture_w"] = size.first;
    state.counters["picture_h"] = size.second;
    state.counters["kept_picture"] = keptPicture ? 1 : 0;
    state.counters["kept_shown"] = keptShown / n;
    state.counters["frames_before_words"] = framesBeforeWords / n;
    state.SetLabel(state.range(0) == 0   ? "first in the process"
                   : state.range(0) == 1 ? "again"
                   : state.range(0) == 2 ? "again, device idle"
                   : state.range(0) == 3 ? "again, device released"
                   : state.range(0) == 4 ? "device held by another surface"
                                         : "device held, text in use");
}
BENCHMARK(BM_StageFirstFrameAfterHotKey)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFirstFrameAfterHotKey)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFirstFrameAfterHotKey)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFirstFrameAfterHotKey)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFirstFrameAfterHotKey)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFirstFrameAfterHotKey)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A window resized by a drag: a new size each iteration as the window manager sends it, within the
// burst's gap (so the picture keeps its size), until the window has shown it, while the song plays
// and the scene draws its own frames. device_frames counts the frames drawn per resize (the
// scene's own pace; none for the resize itself), main_cpu_ms the main thread's time.
void BM_StageLiveResizeDrawnFrame1280x800(benchmark::State& state) {
    DrawnStage d;
    d.pressHotKey();
    if (!d.waitPast(0)) return state.SkipWithError("no frame");
    platform::RunLoop::main().runUntil([] { return false; }, 1.0);  // past the entrance
    auto window = d.stage->window();
    const platform::Rect at = window->frame();
    auto resize = [&](double width) {
        window->setFrame(platform::Rect(at.minX(), at.minY(), width, 800));
        // The window's display is queued by now; this runs after it.
        bool shown = false;
        platform::RunLoop::main().post([&shown] { shown = true; });
        platform::RunLoop::main().runUntil([&] { return shown; }, 10);
    };
    auto scene = d.stage->scene();
    // Held as after the first size of a drag (a drawn frame may outlast the burst's gap here).
    d.stage->stageView()->host()->holdsLayout = true;
    const int drawn = inspect(scene).framesDrawn();
    const auto threadTime = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double cpu = threadTime();
    int i = 0;
    for (auto _ : state) resize(1280.0 + (i++ & 1));
    const double n = double(std::max<std::int64_t>(state.iterations(), 1));
    const auto size = d.surface()->layer()->drawableSize();
    state.counters["held"] = d.stage->stageView()->inLiveResize() ? 1 : 0;
    state.counters["main_cpu_ms"] = (threadTime() - cpu) / n * 1000;
    state.counters["device_frames"] = double(inspect(scene).framesDrawn() - drawn) / n;
    state.counters["picture_w"] = size.first;
    state.counters["picture_h"] = size.second;
}
BENCHMARK(BM_StageLiveResizeDrawnFrame1280x800)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(benchsupport::minTime(1))
    ->UseRealTime();

}  // namespace

}  // namespace bench_lyricsstage
