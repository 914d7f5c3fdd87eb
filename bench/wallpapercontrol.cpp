// The wallpaper controller's paths: the gradient cover applied on two 2560 x 1600 screens of the
// headless server, from the request to the pictures set, on the CPU driver (goal: under 2.5 s);
// the cover source of a 1200 x 1200 cover, sampled (first call, under 5 ms) and cached (under
// 1 µs); a prune of a folder of 200 pictures (under 20 ms); the seed of a cover key (under 100 ns).
// Run on two cores with LP_NUM_THREADS=2.
#include <benchmark/benchmark.h>

#include <fstream>

#include "BriefTime.h"
#include "ShaderLibraryPath.h"
#include "app/Wallpaper/WallpaperController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/gpu/Device.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"

namespace bench_wallpapercontrol {

using namespace tolvin;
using platform::HeadlessWindowServer;

// A controller on the headless server's screens and desktop pictures, with the song `key`
// playing under a cover of `side` pixels.
struct Bench {
    testsupport::TempDir dir;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    WallpaperController::CoverReading reading;
    std::optional<std::set<platform::URL>> references = std::set<platform::URL>{};
    std::shared_ptr<SystemWallpaperSetter> setter = std::make_shared<SystemWallpaperSetter>();
    std::shared_ptr<WallpaperController> controller;

    explicit Bench(int screens, int side = 1200) {
        for (int i = 0; i < screens; ++i)
            server->addScreen(HeadlessWindowServer::makeScreen({1280.0 * i, 0, 1280, 800}, std::uint32_t(i + 1), "Display",
                                                               60, std::nullopt, 2));
        platform::WindowServer::install(server);
        features->setEnabled(FeatureCatalog::wallpapers, true);
        play("t1", side);
        // Each screen shows a picture already: a screen showing nothing readable is taken for gone.
        for (const auto& id : setter->screenIDs())
            setter->set(WallpaperState{platform::URL::fileURL(dir.write("earlier.png", "x").string())}, id);
        WallpaperController::Environment env;
        env.setter = setter;
        env.cover = [this] { return reading; };
        env.defaults = platform::UserDefaults::ephemeral("bench.wallpapercontrol");
        env.support = dir.path();
        env.desktopReferences = [this] { return references; };
        env.makeRenderer = [] {
            auto device = platform::gpu::Device::make();
            auto library = device ? device->makeLibrary(shaderLibraryPath()) : nullptr;
            auto gpu = WallpaperRenderer::make(device, library);
            return gpu ? WallpaperController::renderer(gpu) : nullptr;
        };
        controller = WallpaperController::make(features, nullptr, UserPhotoStore::make(), std::move(env));
        controller->persistsHistory = false;
    }
    ~Bench() {
        controller.reset();
        platform::WindowServer::install(nullptr);
    }
    void play(const std::string& id, int side) {
        reading.track = Track{id, "Song", "Artist", "", 200, std::nullopt};
        reading.artworkTrack = id;
        std::vector<std::uint8_t> px(std::size_t(side) * std::size_t(side) * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
            px[i] = std::uint8_t(i / 4 % std::size_t(side));
            px[i + 1] = std::uint8_t(i / 4 / std::size_t(side));
            px[i + 2] = 128;
            px[i + 3] = 255;
        }
        reading.artwork = platform::Image::make(side, side, std::move(px));
    }
};

static void BM_ApplyGradientCoverTwoScreens(benchmark::State& state) {
    Bench bench(2);
    auto& loop = platform::RunLoop::main();
    for (auto _ : state) {
        bench.controller->apply(WallpaperChoice::cover(CoverWallpaperKind::gradient), std::nullopt);
        if (!loop.runUntil([&] { return !bench.controller->isApplying.get(); }, 60)) state.SkipWithError("never set");
    }
    if (bench.controller->message.get() != "Set on 2 screens")
        state.SkipWithError(bench.controller->message.get().value_or("no message").c_str());
}
BENCHMARK(BM_ApplyGradientCoverTwoScreens)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_CoverSourceFirstCall(benchmark::State& state) {
    Bench bench(1);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.play("t" + std::to_string(++n), 1200);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.controller->coverSource());
    }
}
BENCHMARK(BM_CoverSourceFirstCall)->Unit(benchmark::kMillisecond);

static void BM_CoverSourceCached(benchmark::State& state) {
    Bench bench(1);
    bench.controller->coverSource();
    for (auto _ : state) benchmark::DoNotOptimize(bench.controller->coverSource());
}
BENCHMARK(BM_CoverSourceCached);

static void BM_PruneOf200Files(benchmark::State& state) {
    Bench bench(1);
    const auto folder = bench.controller->folderURL();
    for (auto _ : state) {
        state.PauseTiming();
        // 150 of them go, 50 are named by the desktop.
        std::set<platform::URL> kept;
        for (int i = 0; i < 200; ++i) {
            const auto file = folder / ("cover-oil-2560x1600-" + std::to_string(10000000 + i) + ".png");
            std::ofstream(file) << "x";
            if (i % 4 == 0) kept.insert(platform::URL::fileURL(file.string()));
        }
        bench.references = kept;
        state.ResumeTiming();
        bench.controller->prune();
    }
}
BENCHMARK(BM_PruneOf200Files)->Unit(benchmark::kMillisecond);

// A key of a local file's song (32 bytes) and one of a streaming id, title and artist (85 bytes):
// FNV-1a is one multiply after another, about 1.3 ns a byte.
static void BM_Seed(benchmark::State& state) {
    const std::string key = state.range(0) == 0 ? "/track/7|Harbour Lights|Quiet En"
                                                : "spotify:track:4uLU6hMCjMI75M1A2tKUQC|Harbour Lights at Dusk|The Quiet Engines";
    for (auto _ : state) benchmark::DoNotOptimize(WallpaperController::seed(key));
    state.SetLabel(std::to_string(key.size()) + " bytes");
}
BENCHMARK(BM_Seed)->Arg(0)->Arg(1);

}  // namespace bench_wallpapercontrol
