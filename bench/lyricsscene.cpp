// The lyrics scene: the CPU side of one frame step of a 120-line song at 2560 x 1600 pixels
// (1280 x 800 points at scale 2), per style, with heap allocations per frame (and the share of
// frames that allocate at all); and the time from a song's start to its first words being ready
// (the first atlas and the layout).
// The view has no renderer, so the GPU's part is left out (bench_lyricsrenderer measures it).
// Run on two cores: taskset -c 2,3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "AllocationCounter.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsService.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Lyrics/LRC.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/HeadlessWindowServer.h"

#include "SyntheticLyrics.h"
#include "support/LyricsSceneProbe.h"

namespace bench_lyricsscene {

namespace {

using namespace tolvin;

using benchsupport::QuietPlayer;

std::string song120() { return benchsupport::syntheticSong(120, 6); }

struct Stage {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ConstellationView> view;
    std::shared_ptr<LyricsService> service;
    LyricsLookStore looks{platform::UserDefaults::ephemeral("bench.scene.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("bench.scene.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("bench.scene.nudges")};
    std::shared_ptr<LyricsScene> scene;

    Stage() {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 2560, 1600}, 1, "Built-in Retina Display", 60));
        platform::WindowServer::install(server);
        window = server->makeWindow({0, 0, 1280, 800}, {platform::StyleMask::titled, false, "Lyrics"});
        view = std::make_shared<ConstellationView>(clock, nullptr);
        view->setFrameSize({1280, 800});
        view->setScale(2.0, 1.0);
        view->setWindow(window);
        service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
        LyricsScene::Environment e;
        e.clock = clock;
        e.looks = &looks;
        e.effects = &effects;
        e.nudges = &nudges;
        e.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        e.saving = [] { return false; };
        scene = LyricsScene::make(service, nullptr, FeatureCatalog::desktopLyrics, false, e);
    }
    ~Stage() {
        window->close();
        platform::WindowServer::install(nullptr);
    }
    void play(const std::string& id, const std::string& lrc) {
        Track t;
        t.id = id;
        t.title = "Song";
        t.duration = 400;
        service->track = t;
        service->lyrics = LRC::parse(lrc, 400);
        service->clock().update(id, 30, true, 400, clock->mediaTime(), false);
    }
    bool ready() {
        return platform::RunLoop::main().runUntil([&] { return scene->prepared() && !inspect(scene).preparing(); }, 60);
    }
};

void runFrames(benchmark::State& state, LyricsStyle style, bool frameGlow) {
    Stage stage;
    if (frameGlow) {
        auto e = stage.effects.settings();
        e.frameGlow = true;
        stage.effects.setSettings(e);
    }
    auto s = stage.looks.settings();
    s.setStyle(style);
    s.setGlyphs(LyricsGlyphs::symbols);
    stage.looks.setSettings(s);
    stage.play("bench|song", song120());
    stage.scene->attach(stage.view);
    if (!stage.ready()) {
        state.SkipWithError("no preparation");
        return;
    }
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);  // the whole song's atlas
    for (int i = 0; i < 120; ++i) {  // warm: builders' caches, the camera, the instance storage
        stage.clock->advance(1.0 / 60);
        const double t = stage.clock->mediaTime();
        stage.scene->drawFrame({t, t, 60});
    }
    std::uint64_t allocations = 0;
    std::int64_t frames = 0, allocating = 0;
    for (auto _ : state) {
        stage.clock->advance(1.0 / 60);
        const double t = stage.clock->mediaTime();
        if (++frames % 1200 == 0) {  // stay inside the song: back 20 s every 20 s
            state.PauseTiming();
            stage.service->clock().seek(40, t);
            state.ResumeTiming();
        }
        const std::uint64_t before = benchsupport::allocationCount();
        stage.scene->drawFrame({t, t, 60});
        const std::uint64_t made = benchsupport::allocationCount() - before;
        allocations += made;
        allocating += made > 0;
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations) / double(std::max<std::int64_t>(frames, 1)));
    // The share of frames that allocate at all: a style whose layouts reuse their storage
    // allocates only when a new line or phrase is laid out and kept.
    state.counters["allocFrames"] = benchmark::Counter(double(allocating) / double(std::max<std::int64_t>(frames, 1)));
    state.counters["quads"] = double(inspect(stage.scene).drawnInstances().size());
    state.SetLabel(lyrics_style::rawValue(style) + (frameGlow ? std::string(", frame glow") : std::string()));
}

void BM_SceneFrameStep(benchmark::State& state) { runFrames(state, LyricsStyle(state.range(0)), false); }
BENCHMARK(BM_SceneFrameStep)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

// The first style with the glowing frame on: its record is made each frame.
void BM_SceneFrameStepWithFrameGlow(benchmark::State& state) { runFrames(state, LyricsStyle(0), true); }
BENCHMARK(BM_SceneFrameStepWithFrameGlow)->Unit(benchmark::kMicrosecond);

// One second of a host at 60 Hz that ticks only while the scene wants frames: playing, and paused
// once the words are in and settled (the host then stops ticking). CPU per second of music.
void BM_SceneHostSecond(benchmark::State& state) {
    const bool playing = state.range(0) != 0;
    Stage stage;
    stage.play("bench|host", song120());
    stage.scene->attach(stage.view);
    if (!stage.ready()) {
        state.SkipWithError("no preparation");
        return;
    }
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    stage.service->clock().update(std::string("bench|host"), 40, playing, 400, stage.clock->mediaTime(), false);
    std::int64_t ticks = 0, seconds = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            stage.clock->advance(1.0 / 60);
            if (!stage.scene->wantsFrames()) continue;
            const double t = stage.clock->mediaTime();
            stage.scene->drawFrame({t, t, 60});
            ++ticks;
        }
        ++seconds;
    }
    state.counters["ticks/s"] = double(ticks) / double(std::max<std::int64_t>(seconds, 1));
    state.SetLabel(playing ? "playing" : "paused");
}
BENCHMARK(BM_SceneHostSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// From a new song's start to its first words ready to draw (atlas of the words around now,
// measured sizes, the layout), with nothing shared from before.
void BM_SceneFirstWords(benchmark::State& state) {
    Stage stage;
    const std::string lrc = song120();
    stage.scene->attach(stage.view);
    int n = 0;
    for (auto _ : state) {
        LyricsAtlasShare::forgetAll();
        const auto start = std::chrono::steady_clock::now();
        stage.play("bench|first" + std::to_string(n++), lrc);
        stage.scene->prepareIfNeeded();
        if (!platform::RunLoop::main().runUntil(
                [&] { return stage.scene->prepared() && stage.scene->prepared()->key == "bench|first" + std::to_string(n - 1); },
                60)) {
            state.SkipWithError("no preparation");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        platform::RunLoop::main().runUntil([] { return false; }, 0.5);  // let the whole atlas finish
    }
}
BENCHMARK(BM_SceneFirstWords)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_lyricsscene
