// The open island on the player page with music playing through Bluetooth headphones, one 60 Hz
// frame the whole way through the panel's window on a headless notched screen at scale 2: the
// frame scheduler's tick (the model view's draw on the GPU device when its 24 Hz frame is due,
// the island's own animations), the window's drawing of its damage and its new image.
// Arg 0: the look "symbol" (the header button); arg 1: the look "model" (the turning model in
// the sound-output button).
// Goal (lavapipe, LP_NUM_THREADS=2): with the turning model a frame stays within the island's
// budget of one 60 Hz frame period, 16.7 ms, on the main thread.
// Counters: `button_frames` is the share of frames whose changed pixels touch the button (the
// window's changed rectangles, merged, may hold the playing time's too); `damage_px` the window's
// changed pixels a frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "ShaderLibraryPath.h"
#include "app/Features/AppFeatureRegistry.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/Headphones/HeadphoneModels.h"
#include "app/Island/HeadphoneViews.h"
#include "app/Island/IslandController.h"
#include "app/Island/OpenIsland.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/scripting/DistributedNotificationCenter.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakeAudioOutputs.h"
#include "support/doubles/FakePowerSources.h"
#include "FakePlayerStart.h"
#include "support/doubles/FakeScriptEngine.h"
#include "support/doubles/FakeWorkspace.h"

namespace bench_headphoneisland {

namespace {

using namespace tolvin;

// The look is read from the standard defaults: they live in a folder of this run.
void useOwnDefaults() {
    static const bool done = [] {
        const auto folder = std::filesystem::temp_directory_path() / "vantor-bench-headphoneisland";
        std::filesystem::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        platform::UserDefaults::setStandardDomainName("bench.headphoneisland");
        ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
        return true;
    }();
    (void)done;
}

struct Rig {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::FakeScriptEngine> engine = std::make_shared<platform::FakeScriptEngine>();
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeAudioOutputs> outputs = std::make_shared<platform::FakeAudioOutputs>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<IslandController> island;

    explicit Rig(HeadphoneLook look) {
        useOwnDefaults();
        HeadphoneLookStore::shared().setLook(look);
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 2, "Built-in", 60,
                                                                     platform::VirtualNotch{200, 32}));
        platform::WindowServer::install(server);
        auto defaults = platform::UserDefaults::ephemeral("bench.headphoneisland.island");
        auto power = std::make_shared<platform::FakePowerSources>();
        power->snapshot = platform::FakePowerSources::mains();
        FrameScheduler::Environment fe;
        fe.server = server;
        fe.power = power;
        fe.defaults = defaults;
        fe.clock = vt.sharedClock();
        fe.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        fe.ourPID = 4247;
        scheduler = FrameScheduler::make(fe);

        auto preferences = std::make_shared<Preferences>(defaults);
        NowPlayingService::Environment np;
        np.engine = engine;
        np.distributed = std::make_shared<platform::InProcessDistributedNotificationCenter>();
        np.workspace = workspace;
        auto fetch = [](platform::URL) -> platform::Task<std::optional<platform::Data>> {
            co_return platform::encodePNG(*platform::Image::filled(300, 300, platform::Color(0.8, 0.2, 0.3)));
        };
        np.artworkLoader = ArtworkLoader(fetch, fetch);
        nowPlaying = NowPlayingService::make(preferences, np);

        platform::AudioSnapshot s;
        s.connected = true;
        s.sinks = {{1, "speakers", "Speakers", {{"device.form_factor", "internal"}}, 0.5, false},
                   {2, "headset", "Travel Headphones", {{"device.bus", "bluetooth"}}, 0.5, false}};
        s.defaultSinkName = "headset";
        outputs->set(s);
        auto audio = AudioDevices::make(outputs);
        auto features = makeRegistryOrStop(FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults),
                                           [](const std::string&) { return true; });
        auto shelf = ShelfStore::make(std::filesystem::temp_directory_path() / "vantor-bench-missing" / "shelf.json");
        IslandController::Environment env;
        env.defaults = defaults;
        env.windowServer = server;
        env.frames = [weak = std::weak_ptr<FrameScheduler>(scheduler)] { return weak.lock(); };
        island = IslandController::make(preferences, nowPlaying, shelf, nullptr, audio, features, env);
        island->content.open = [](const std::shared_ptr<IslandController>& i) { return OpenIslandView(i); };
        island->start();
        audio->start();

        benchsupport::startFakePlayer(*engine, *workspace, *nowPlaying, vt);
        vt.advance(1);
        island->open(IslandPage::nowPlaying);
        settle(120);
    }
    ~Rig() {
        island.reset();
        platform::WindowServer::install(nullptr);
    }
    std::shared_ptr<platform::Window> window() const { return island->panel() ? island->panel()->window() : nullptr; }
    void frame() {
        vt.advance(1.0 / 60);
        server->displayAll();
    }
    // Frames, and the work the main loop was handed meanwhile (the renderer made off the thread).
    void settle(int frames) {
        auto& loop = platform::RunLoop::main();
        for (int i = 0; i < frames; ++i) {
            loop.runUntil([&] { return !loop.hasPostedWork(); }, 0.05);
            frame();
        }
    }
    // Where the button is in the window's pixels; empty when it is not shown.
    platform::Rect button(const char* identifier) const {
        auto w = window();
        auto host = w ? w->contentHost() : nullptr;
        auto e = host ? host->find(identifier) : std::nullopt;
        if (!e) return {};
        const double s = host->scale();
        return platform::Rect(e->frame.minX() * s, e->frame.minY() * s, e->frame.width() * s, e->frame.height() * s);
    }
};

void BM_OpenIslandFrameWithHeadphones(benchmark::State& state) {
    const bool model = state.range(0) == 1;
    Rig rig(model ? HeadphoneLook::model : HeadphoneLook::symbol);
    const char* identifier = model ? "island.outputButton.model" : "island.outputButton";
    auto window = rig.window();
    if (!window || !rig.island->isOpen() || !headphoneModelForPlayer(*rig.island)) {
        state.SkipWithError("the open island has no headphones");
        return;
    }
    // Ten seconds of frames: the island has finished opening and the cover has faded in.
    rig.settle(600);
    // The renderer is made off the main thread: frames until the button's pixels move.
    platform::Rect button = rig.button(identifier);
    if (model) {
        bool turning = false;
        for (int i = 0; i < 600 && !turning; ++i) {
            button = rig.button(identifier);
            const auto image = window->contentImage();
            rig.settle(1);
            if (window->contentImage() == image) continue;
            for (const auto& r : window->changedPixelRects()) turning |= r.intersects(button);
        }
        if (!turning) {
            state.SkipWithError("the model does not turn");
            return;
        }
    }
    if (button.isEmpty()) {
        state.SkipWithError("no sound-output button");
        return;
    }
    double pixels = 0, buttonFrames = 0;
    for (auto _ : state) {
        const auto image = window->contentImage();
        rig.frame();
        // The window keeps its last changed rectangles when it did not draw.
        if (window->contentImage() == image) continue;
        bool touched = false;
        for (const auto& r : window->changedPixelRects()) {
            pixels += r.width() * r.height();
            touched |= r.intersects(button);
        }
        buttonFrames += touched ? 1 : 0;
    }
    state.counters["damage_px"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
    state.counters["button_frames"] = benchmark::Counter(buttonFrames, benchmark::Counter::kAvgIterations);
    state.SetLabel(model ? "look model, scale 2" : "look symbol, scale 2");
}
BENCHMARK(BM_OpenIslandFrameWithHeadphones)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace bench_headphoneisland
