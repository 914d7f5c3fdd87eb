// Desktop lyrics: one whole frame of a desktop window at 1280 x 800 points (scale 1) on the
// device (lavapipe where there is no GPU): the host's frame step (the scene's quads and its pass),
// the wait for the presented picture, and the window's redraw of the picture with the caption
// over it. And a paused, settled window: the frames it asks for in one second of its clock.
// Run on two cores: taskset -c 2,3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BriefTime.h"
#include "ShaderLibraryPath.h"
#include "app/Lock/ScreenKeeper.h"
#include "app/Lyrics/DesktopLyrics.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Lyrics/LRC.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"
#include "support/doubles/FakePowerAssertions.h"
#include "support/doubles/FakePowerSources.h"

#include "SyntheticLyrics.h"
#include "support/LyricsSceneProbe.h"

namespace bench_desktoplyrics {

namespace {

using namespace tolvin;

using benchsupport::QuietPlayer;

std::string song60() { return benchsupport::syntheticSong(60, 5); }

struct Stage {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    LyricsPlacement placement{platform::UserDefaults::ephemeral("bench.desktop.placement")};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("bench.desktop.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("bench.desktop.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("bench.desktop.nudges")};
    std::shared_ptr<LyricsService> service;
    std::shared_ptr<DesktopLyricsController> controller;
    bool playing = true;

    explicit Stage(LyricsStyle style = LyricsStyle::lines) {
        ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1280, 800}, 1, "Desktop", 60, std::nullopt, 1));
        platform::WindowServer::install(server);
        service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
        Track t;
        t.id = "bench|desktop";
        t.title = "Song";
        t.duration = 200;
        service->track = t;
        service->lyrics = LRC::parse(song60(), 200);
        service->clock().update(t.id, 30, true, 200, clock->mediaTime(), false);
        auto s = looks.settings();
        s.setStyle(style);
        looks.setSettings(s);
        placement.setDesktop(true);
        FrameScheduler::Environment fe;
        fe.server = server;
        fe.defaults = platform::UserDefaults::ephemeral("bench.desktop.frames");
        fe.clock = clock;
        fe.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        DesktopLyricsController::Environment env;
        env.nowPlaying = [this] {
            DesktopLyricsController::Reading r;
            PlaybackSnapshot snapshot;
            snapshot.track = Track{};
            snapshot.state = playing ? PlaybackState::playing : PlaybackState::paused;
            r.current = snapshot;
            return r;
        };
        env.placement = &placement;
        env.keeper = ScreenKeeper::make(ScreenKeeper::desktopLyricsReason, std::make_shared<platform::FakePowerAssertions>(),
                                        std::make_shared<platform::FakePowerSources>(), clock);
        env.scheduler = FrameScheduler::make(fe);
        env.server = server;
        env.clock = clock;
        env.sceneEnvironment = [this] {
            LyricsScene::Environment e;
            e.clock = clock;
            e.looks = &looks;
            e.effects = &effects;
            e.nudges = &nudges;
            e.saving = [] { return false; };
            return e;
        };
        controller = DesktopLyricsController::make(service, nullptr, nullptr, nullptr, std::move(env));
        controller->start();
    }
    ~Stage() {
        controller.reset();
        platform::RunLoop::main().runUntil([] { return false; }, 0.1);
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }
    std::shared_ptr<SceneHostView> host() { return controller->order().empty() ? nullptr : controller->host(controller->order()[0]); }
    // One frame as the scheduler gives it, shown in the window.
    void frame() {
        clock->advance(1.0 / 60);
        const double t = clock->mediaTime();
        auto h = host();
        h->frameStep({t, t, 60});
        h->surface()->layer()->waitForPresentations();
        platform::RunLoop::main().runUntil([] { return false; }, 0);  // the picture's redraw request
        controller->window(controller->order()[0])->displayIfNeeded();
    }
    bool ready() {
        return platform::RunLoop::main().runUntil(
            [&] {
                auto h = host();
                return h && h->scene->prepared() && !inspect(h->scene).preparing();
            },
            60);
    }
};

void desktopFrames(benchmark::State& state, LyricsStyle style) {
    ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
    if (!LyricsRenderer::prepareNow()) {
        state.SkipWithError("no device");
        return;
    }
    Stage stage(style);
    if (!stage.ready()) {
        state.SkipWithError("no preparation");
        return;
    }
    // Warm: atlas, pipelines, the window's canvas. A frame costs lavapipe most of a second of CPU.
    const int warm = benchsupport::rounds(60, 2);
    for (int i = 0; i < warm; ++i) stage.frame();
    for (auto _ : state) stage.frame();
    state.counters["presented"] = double(stage.host()->surface()->surface()->frameCount());
}
void BM_DesktopLyricsFrame(benchmark::State& state) { desktopFrames(state, LyricsStyle::lines); }
BENCHMARK(BM_DesktopLyricsFrame)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(2.0));

// The desktop's own look, the constellation, its words coming: the same ten seconds of frames on
// the virtual clock in every run, so two builds compare frame for frame. The driver's shading
// threads count too.
void BM_DesktopConstellationFrame(benchmark::State& state) { desktopFrames(state, LyricsStyle::constellation); }
BENCHMARK(BM_DesktopConstellationFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(benchsupport::rounds(600, 4));

// A paused song, once the words have settled: frames asked for in one second (want 0).
void BM_DesktopLyricsPausedSecond(benchmark::State& state) {
    ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
    if (!LyricsRenderer::prepareNow()) {
        state.SkipWithError("no device");
        return;
    }
    Stage stage;
    if (!stage.ready()) {
        state.SkipWithError("no preparation");
        return;
    }
    stage.service->clock().update("bench|desktop", 40, false, 200, stage.clock->mediaTime(), false);
    const int settle = benchsupport::rounds(240, 4);
    for (int i = 0; i < settle; ++i) stage.frame();
    std::int64_t asked = 0, seconds = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            stage.clock->advance(1.0 / 60);
            asked += stage.host()->scene->wantsFrames();
        }
        ++seconds;
    }
    state.counters["framesAsked/s"] = double(asked) / double(std::max<std::int64_t>(seconds, 1));
}
BENCHMARK(BM_DesktopLyricsPausedSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_desktoplyrics
