// The lock stage controller: the preview's frame tick with no lyrics scene (the scene's own frame
// is measured with the scene), and what a paused, settled stage costs while nothing moves.
#include <benchmark/benchmark.h>

#include "app/LockStage/LockWindowController.h"
#include "app/LockStage/LockSettings.h"
#include "app/LockStage/LockStageModel.h"
#include "app/LockStage/LockStageWindow.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace bench_lockcontroller {

namespace {

using namespace tolvin;

// Stands in for a real player. It drops every command and returns empty artwork, so the snapshot
// changes only when a benchmark assigns `reading`. The follow flag is the one thing the controller
// can change through this interface.
class StillPlayer final : public LockWindowController::NowPlaying {
public:
    platform::Observable<std::optional<PlaybackSnapshot>> reading;
    std::optional<PlaybackSnapshot> current() const override { return reading.get(); }
    LockWindowController::ArtworkInput artwork() const override { return {}; }
    bool isFollowedOnLock() const override { return followed; }
    void setFollowedOnLock(bool f) override { followed = f; }
    void send(const PlayerCommand&) override {}
    bool followed = false;
};

// Member order matters. `settings` is built from `defaults`, so it must come after it, and members
// are destroyed in reverse, so this struct lets go of `controller` before the settings and clock.
// The controller's environment holds a raw pointer to `settings` and a lambda that captures
// `this`, so a Bench has to stay where it was built.
struct Bench {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("bench.lockcontroller");
    LockSettings settings{defaults};
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<StillPlayer> player = std::make_shared<StillPlayer>();
    std::shared_ptr<LockWindowController> controller;

    Bench(LockBackground background, LockCardStyle style, bool playing) {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Screen", 60, std::nullopt));
        FrameScheduler::Environment fs;
        fs.server = server;
        fs.defaults = defaults;
        // The scheduler, controller, monitor and keeper all take their clock from `vt`, so one
        // `advance` call moves time for all of them and no real waiting is involved.
        fs.clock = vt.sharedClock();
        fs.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(fs);
        settings.setBackground(background);
        settings.setCardStyle(style);
        PlaybackSnapshot s;
        s.state = playing ? PlaybackState::playing : PlaybackState::paused;
        Track track;
        track.id = "a";
        track.title = "A";
        track.duration = 200;
        s.track = track;
        // The snapshot, like the background and card style, is set before the controller exists,
        // so `start()` and `preview()` already find the track and its play state.
        player->reading = s;
        LockWindowController::Environment env;
        env.server = server;
        env.scheduler = scheduler;
        env.clock = vt.sharedClock();
        env.settings = &settings;
        env.monitor = LockMonitor::make(nullptr, vt.sharedClock());
        env.space = std::make_shared<LockSpace>(defaults, "/nonexistent");
        env.keeper = ScreenKeeper::make(ScreenKeeper::lockScreenReason, nullptr, nullptr, vt.sharedClock());
        env.sounds = std::make_shared<LockSounds>(std::nullopt, platform::Sound::Options());
        env.makeWindow = [this](const std::shared_ptr<LockStageModel>&, const LockWindowController::WindowRequest& r) {
            return LockStageWindow::make(*server, r.screen.frame, true);
        };
        env.reduceMotion = [] { return false; };
        env.keepScreenOn = [] { return false; };
        env.cachedWallpaper = [](const platform::Screen&) { return std::optional<StageWallpaper::Loaded>(); };
        // Calls `done` before returning, with no wallpaper, so no load is left pending that could
        // finish later inside a measured loop.
        env.loadWallpaper = [](const platform::Screen&, std::function<void(const std::optional<StageWallpaper::Loaded>&)> done) {
            done(std::nullopt);
        };
        env.prewarmRenderer = [] {};
        auto features = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(),
                                                          [](const std::string&) { return true; });
        controller = LockWindowController::make(features, player, env);
        controller->start();
        controller->preview(1e6);
        // Runs what `start()` and `preview()` queued on the virtual clock while still in setup,
        // ahead of the timed loop.
        vt.runPending();
    }
};

// One tick of a turning record on an aura (the stage's own work each frame, the scene excluded).
void BM_PreviewFrameTick(benchmark::State& state) {
    Bench b(LockBackground::aura, LockCardStyle::vinyl, true);
    double t = 0;
    for (auto _ : state) {
        // Frame time moves 1/60 per iteration, so 60 iterations make one second of animation. The
        // tick goes straight to the controller and `vt` stands still, which keeps the scheduler's
        // delivery out of the figure.
        t += 1.0 / 60;
        b.controller->frame(FrameTick{t, t, 60});
    }
    benchmark::DoNotOptimize(b.controller->stageModel()->spin.get());
}
BENCHMARK(BM_PreviewFrameTick)->Unit(benchmark::kMicrosecond);

// A paused record on a still cover, settled: ten seconds of loop time deliver no frame and leave no
// frame link running. Counters: frames delivered, links left.
void BM_PausedSettledStageAsksNoFrames(benchmark::State& state) {
    Bench b(LockBackground::sharp, LockCardStyle::vinyl, false);
    b.vt.advance(5);  // whatever the presentation asked for has settled
    auto sub = b.controller->stageSubscription();
    // Taken after the settling time, so earlier frames don't count. Without a subscription both
    // readings are nullopt and the frames counter comes out as 0.
    const auto before = sub ? sub->lastDelivered() : std::nullopt;
    for (auto _ : state) b.vt.advance(10);
    const auto after = sub ? sub->lastDelivered() : std::nullopt;
    // A flag, not a tally: one frame or 1800 in the loop both give 1, because only the last
    // delivery is compared.
    state.counters["frames"] = after == before ? 0 : 1;
    state.counters["links"] = double(b.scheduler->linkCount());
}
// Three fixed iterations cover 30 virtual seconds. The time reported is what it really costs to
// run each ten-second step.
BENCHMARK(BM_PausedSettledStageAsksNoFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_lockcontroller
