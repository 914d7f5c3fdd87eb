// The "Scenes" gallery's drawing at scale 2 on one core, with renders that come back at once (the
// renderer has benchmarks of its own): the first open to the first drawn frame, a new model and
// window each time (goal: under 150 ms); a scroll frame of the browser with 12 tiles showing,
// their pictures cached (under 8 ms).
#include <benchmark/benchmark.h>

#include "BriefTime.h"
#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "app/Wallpaper/WallpaperGalleryView.h"
#include "app/Wallpaper/WallpaperGalleryWindowController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"

namespace bench_wallpapergallery {

using namespace tolvin;

struct InstantRenderer final : WallpaperController::Renderer {
    platform::Task<std::filesystem::path> renderFile(WallpaperJob, int, int, std::filesystem::path url) override { co_return url; }
    platform::Task<platform::ImageRef> render(WallpaperJob, int width, int height) override {
        co_return platform::Image::filled(width, height, platform::Color(0.3, 0.5, 0.7));
    }
};

// A controller with a song playing on one 2880 x 1800 screen.
struct Gallery {
    testsupport::TempDir dir;
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<UserPhotoStore> photos = UserPhotoStore::make();
    std::shared_ptr<WallpaperController> controller;

    Gallery() {
        photos->base = dir.path();
        WallpaperController::Environment env;
        env.setter = std::make_shared<SystemWallpaperSetter>();
        env.screens = [] { return std::vector<WallpaperScreen>{{"a", 2880, 1800, 0, 0, "Built-in Display"}}; };
        env.cover = [] {
            WallpaperController::CoverReading reading;
            reading.track = Track{"t1", "Song", "Artist", "", 200, std::nullopt};
            reading.artworkTrack = "t1";
            reading.artwork = platform::Image::filled(64, 64, platform::Color(0.8, 0.3, 0.2));
            return reading;
        };
        env.defaults = platform::UserDefaults::ephemeral("bench.wallpaper.gallery");
        env.support = dir.path();
        env.makeRenderer = [] { return std::make_shared<InstantRenderer>(); };
        controller = WallpaperController::make(features, nullptr, photos, std::move(env));
    }
    // Lays out and lets the renders the view asked for land.
    static void settle(platform::ui::ViewHost& host) {
        for (int i = 0; i < 3; ++i) {
            host.layout();
            platform::RunLoop::main().runFor(0);
        }
    }
};

// The window made and shown with a new model, and its first frame drawn.
void BM_FirstOpenToFirstDrawnFrame(benchmark::State& state) {
    Gallery g;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Display", 60, std::nullopt, 2));
    platform::WindowServer::install(server);
    for (auto _ : state) {
        WallpaperGalleryWindowController::Environment env;
        env.windowServer = server;
        auto gallery = WallpaperGalleryWindowController::make(WallpaperGalleryModel::make(g.controller), env);
        gallery->show();
        benchmark::DoNotOptimize(server->captureWindow(*gallery->window()));
        state.PauseTiming();
        gallery->window()->close();
        gallery.reset();
        platform::RunLoop::main().runFor(0);
        state.ResumeTiming();
    }
    platform::WindowServer::install(nullptr);
}
BENCHMARK(BM_FirstOpenToFirstDrawnFrame)->Unit(benchmark::kMillisecond);

// The browser scrolled by 24 points a frame, down and back, each frame laid out and drawn where it
// changed: the browser's kept content moved, the rows it uncovers drawn.
void BM_ScrollFrame(benchmark::State& state) {
    Gallery g;
    auto model = WallpaperGalleryModel::make(g.controller);
    platform::ui::ViewHost host([model] { return WallpaperGalleryView(model); }, {1120, 720}, 2);
    Gallery::settle(host);
    // Every tile's picture cached: scroll to the end and back once.
    for (int i = 0; i < benchsupport::rounds(40, 4); ++i) {
        host.scrollWheel({200, 400}, 0, 24);
        Gallery::settle(host);
    }
    for (int i = 0; i < benchsupport::rounds(40, 4); ++i) host.scrollWheel({200, 400}, 0, -24);
    Gallery::settle(host);
    std::size_t tiles = 0;
    for (const auto& e : host.elements())
        if (e.identifier.starts_with("gallery.tile.") && e.identifier.ends_with(".picture") && e.frame.minY() < 720 &&
            e.frame.maxY() > 0)
            ++tiles;
    state.counters["tiles"] = double(tiles);
    platform::Canvas canvas(2240, 1440, 2);
    host.draw(canvas);
    host.takeDamage();
    int step = 0;
    double damaged = 0;
    int still = 0;
    for (auto _ : state) {
        // Four steps down and back: the browser with a song scrolls about 150 points.
        const double delta = (step++ / 4) % 2 == 0 ? 24 : -24;
        host.scrollWheel({200, 400}, 0, delta);
        host.layout();
        const platform::Rect damage = host.takeDamage();
        damaged = damage.width() * damage.height();
        if (damage.isEmpty()) ++still;
        // As the window repaints it: the damage filled with its clear background, then drawn.
        host.draw(canvas, damage, platform::Color::clear());
    }
    state.counters["damage"] = damaged;
    // Frames the wheel did not move (none: each step is inside the browser's range).
    state.counters["still"] = still;
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace bench_wallpapergallery
