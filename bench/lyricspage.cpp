// The Lyrics page: one fine-tune step, one frame of its live preview and its first show with
// the stills (below).
//
// The fine-tune section as the settings window draws it at scale 2: one lens step made elsewhere
// reaches the slider's field on the next turn, and only the slider's own row is laid out again
// and drawn (the damaged area is reported). The stills stay held back.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <chrono>
#include <ctime>

#include "DamageFrames.h"
#include "ShaderLibraryPath.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Rendering/ConstellationView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "app/Lyrics/LyricsGalleryViews.h"
#include "support/LyricsSceneProbe.h"
#include "app/Settings/LyricsSettingsSection.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "app/App/Preferences.h"
#include "app/LockStage/LockSettings.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "app/Lyrics/LyricsStillCache.h"
#include "app/Settings/SettingsSidebar.h"
#include "app/SettingsKit/SettingsKit.h"

namespace bench_lyricspage {

using namespace tolvin;

namespace {

struct Closed final : LyricsStillGate {
    bool isOpen() override { return false; }
    platform::Task<> untilChanged() override { co_await platform::sleepFor(1e6); }
};

void fineTuneStep(benchmark::State& state) {
    using namespace platform::ui;
    platform::VirtualTime vt;
    auto defaults = platform::UserDefaults::ephemeral("bench.lyricspage");
    LyricsLookStore look(defaults);
    LyricsEffectsStore effects(defaults);
    LyricsPresetStore presets(defaults, look, effects);
    const LyricsPageStores stores{&look, &effects, &presets, nullptr, nullptr};
    std::shared_ptr<LyricsStillGate> gate = std::make_shared<Closed>();
    ViewHost host(
        [&] {
            return settingsControls(LyricsFineTuneSection::body().padding(20))
                .environment(lyricsPageStoresKey, stores)
                .environment(lyricsStillGateKey, gate);
        },
        platform::Size{620, 560}, 2);
    host.setFrameClock(std::make_shared<bench::CountingFrames>());
    platform::Canvas canvas(platform::Size{620, 560}, 2);
    host.layout();
    vt.runPending();
    host.layout();
    bench::drawDamage(host, canvas);
    double area = 0;
    int step = 0;
    for (auto _ : state) {
        LyricsStyleSettings s = look.untrackedSettings();
        s.setLens((++step % 100) / 100.0);
        look.setSettings(s);
        vt.runPending();  // the field follows on the next turn
        host.layout();
        area = bench::drawDamageRects(host, canvas);
    }
    state.counters["damage_pt2"] = area;
}

}  // namespace

BENCHMARK(fineTuneStep)->Unit(benchmark::kMicrosecond);

}  // namespace bench_lyricspage

// One frame of the page's live preview (560 x 120 points at scale 2) drawn by the GPU (lavapipe
// without one) and presented into its surface: from the frame step to the picture being there.
// Run on two cores: taskset -c 2,3.
namespace bench_lyricspage {

namespace {

void previewFrame(benchmark::State& state) {
    ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 2560, 1600}, 1, "Built-in Retina Display", 60));
    platform::WindowServer::install(server);
    {
        auto window = server->makeWindow({0, 0, 600, 200}, {platform::StyleMask::titled, false, "Settings"});
        LyricsLookStore looks(platform::UserDefaults::ephemeral("bench.lyricspage.preview.looks"));
        LyricsEffectsStore effects(platform::UserDefaults::ephemeral("bench.lyricspage.preview.effects"));
        LyricsScene::Environment e;
        e.looks = &looks;
        e.effects = &effects;
        auto scene = LyricsScene::make(nullptr, nullptr, FeatureCatalog::lockLyrics, true, e);
        auto view = std::make_shared<ConstellationView>();
        view->setFrameSize({560, 120});
        view->setScale(2.0, 1.0);
        view->setWindow(window);
        view->content = platform::Rect(560 * 0.06, 120 * 0.08, 560 * 0.88, 120 * 0.84);
        scene->attach(view);
        auto& loop = platform::RunLoop::main();
        // Each picture wakes the loop, as the preview's host has it.
        view->surface()->setOnFrame([&loop] { loop.post([] {}); });
        if (!loop.runUntil([&] { return scene->prepared() && !inspect(scene).preparing(); }, 60)) {
            state.SkipWithError("no preparation");
        } else {
            auto frame = [&] {
                const std::uint64_t before = view->surface()->frameCount();
                const double t = platform::currentClock()->mediaTime();
                scene->drawFrame({t, t, 60});
                return loop.runUntil([&] { return view->surface()->frameCount() > before; }, 10);
            };
            for (int i = 0; i < 30; ++i) frame();  // pipelines, atlas and caches warm
            const auto cpu = [](clockid_t clock) {
                timespec t{};
                clock_gettime(clock, &t);
                return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
            };
            const double process = cpu(CLOCK_PROCESS_CPUTIME_ID), own = cpu(CLOCK_THREAD_CPUTIME_ID);
            for (auto _ : state)
                if (!frame()) state.SkipWithError("no picture");
            // The other threads' CPU (the driver's queue and raster threads, the layer's): the
            // device's work a frame, which programs sharing the cores stretch in wall time only.
            state.counters["deviceCpuMs"] = benchmark::Counter(
                (cpu(CLOCK_PROCESS_CPUTIME_ID) - process) - (cpu(CLOCK_THREAD_CPUTIME_ID) - own),
                benchmark::Counter::kAvgIterations);
        }
        scene->detach(view);
        window->close();
    }
    platform::WindowServer::install(nullptr);
    ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

}  // namespace

BENCHMARK(previewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_lyricspage

// The page's first show: the section built, laid out at scale 2 and drawn, and every still its
// tiles ask for painted (off the main thread) and drawn into its tile. Once per run: the stills
// live in the program's one cache, so a second show would find them painted (run each case
// alone). The counters say how many stills the tiles asked for and how many were painted; each
// is painted once. /0 starts cold; /1 after what any earlier window of the running app has
// already done once: fonts found and one still of another size painted (its painter's loads).
// `firstShowInWindow` (below) is the same first show in the settings window's scroll view and
// page area, drawn as the window draws.
namespace bench_lyricspage {

namespace {

// The page's stores on ephemeral defaults, and a preview card whose own scene draws nothing:
// only the page and its stills count.
struct PageSetup {
    explicit PageSetup(const char* name)
        : defaults(platform::UserDefaults::ephemeral(name)), look(defaults), effects(defaults),
          presets(defaults, look, effects), placement(defaults), lock(defaults), stage(defaults),
          prefs(std::make_shared<Preferences>(defaults)), stores{&look, &effects, &presets, &placement, &lock} {
        previewHost.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
    }
    std::shared_ptr<platform::UserDefaults> defaults;
    LyricsLookStore look;
    LyricsEffectsStore effects;
    LyricsPresetStore presets;
    LyricsPlacement placement;
    LockSettings lock;
    LyricsStageSettings stage;
    std::shared_ptr<Preferences> prefs;
    LyricsPageStores stores;
    LyricsPreviewHost previewHost;

    // The Lyrics section's body, as the settings window builds it.
    platform::ui::View body() {
        return LyricsSettingsSection{stage, prefs, true, [] {}, true, [] { return std::vector<LyricsScreens::Entry>{}; }}.body();
    }
    // `page` given the page's stores and preview host.
    platform::ui::View withStores(platform::ui::View page) const {
        return std::move(page).environment(lyricsPageStoresKey, stores).environment(lyricsPreviewHostKey, previewHost);
    }
};

// False (the case skipped) when the program's stills are painted already; case /1 first does
// what any earlier window of the running app has done once.
bool readyToShow(benchmark::State& state) {
    if (LyricsStillCache::shared().storedCount() > 0) {
        state.SkipWithError("the stills are painted already: run this case alone");
        return false;
    }
    if (state.range(0) == 1) {
        platform::ui::ViewHost warm([] { return platform::ui::Text("Every word, right on time"); }, platform::Size{200, 40}, 2);
        platform::Canvas canvas(platform::Size{200, 40}, 2);
        warm.layout();
        warm.draw(canvas);
        LyricsStillCache::paint(LyricsStillCache::Key(LyricsStillCache::Kind::styleOn(LyricsStyle::lines, LyricsBackdrop::cover), {50, 30}, 1));
    }
    return true;
}

void firstShowWithStills(benchmark::State& state) {
    using namespace platform::ui;
    PageSetup page("bench.lyricspage.first");
    LyricsStillCache& stills = LyricsStillCache::shared();
    std::size_t asked = 0;
    double pageMs = 0, stillsMs = 0;
    if (!readyToShow(state)) return;
    for (auto _ : state) {
        ViewHost host(
            [&] { return page.withStores(settingsControls(page.body().padding(20))); },
            platform::Size{680, 2200}, 2);
        pthread_setname_np(pthread_self(), "lp-timed");  // marks the timed part in a profile
        const auto start = std::chrono::steady_clock::now();
        platform::Canvas canvas(platform::Size{680, 2200}, 2);
        host.layout();
        host.draw(canvas);
        pageMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Presets 6, the collapsed styles 5, the main backdrops 3.
        asked = 14;
        auto& loop = platform::RunLoop::main();
        const bool all = loop.runUntil([&] { return stills.drawingCount() == 0 && stills.storedCount() >= asked; }, 10);
        loop.runUntil([] { return false; }, 0);  // the last answers reach their tiles
        host.layout();
        host.draw(canvas);
        if (!all) state.SkipWithError("the stills did not come");
        stillsMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() - pageMs;
        pthread_setname_np(pthread_self(), "lp-after");
    }
    // Where the time goes: the page laid out and drawn with plates, then the stills coming in.
    state.counters["page_ms"] = pageMs;
    state.counters["stills_ms"] = stillsMs;
    state.counters["stills_asked"] = double(asked);
    state.counters["stills_painted"] = double(stills.storedCount());
}

BENCHMARK(firstShowWithStills)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same first show as the settings window gives it: the page in its scroll view, in the
// window's page area (980 x 700 less the sidebar), so only what the window shows is drawn, and
// drawn again where it changed; every still the page asks for is painted and drawn in before the
// clock stops. Run each case alone.
void firstShowInWindow(benchmark::State& state) {
    using namespace platform::ui;
    PageSetup page("bench.lyricspage.window");
    LyricsStillCache& stills = LyricsStillCache::shared();
    if (!readyToShow(state)) return;
    const platform::Size area{980 - settingsSidebarWidth, 700};
    double pageMs = 0;
    for (auto _ : state) {
        ViewHost host(
            [&] { return page.withStores(SettingsPageScroll("Lyrics", {page.body()})); },
            area, 2);
        const auto start = std::chrono::steady_clock::now();
        platform::Canvas canvas(area, 2);
        host.layout();
        bench::drawDamageRects(host, canvas);
        pageMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        auto& loop = platform::RunLoop::main();
        // The tiles ask in the turns after the first drawing; then every painting ends.
        const bool all = loop.runUntil([&] { return stills.storedCount() > 0 && stills.drawingCount() == 0; }, 10);
        loop.runUntil([] { return false; }, 0);  // the last answers reach their tiles
        host.layout();
        bench::drawDamageRects(host, canvas);  // as the window draws: the tiles that changed
        if (!all) state.SkipWithError("the stills did not come");
    }
    state.counters["page_ms"] = pageMs;
    state.counters["stills_painted"] = double(stills.storedCount());
}

}  // namespace

BENCHMARK(firstShowInWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace bench_lyricspage
