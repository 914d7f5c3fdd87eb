// The island's pointer-move path: every system-wide pointer move resolves the
// mode, its geometry and hot rectangle (stretched by the look) and tests the
// pointer against it; the display fleet also tests passive islands.
//
// Allocations are counted with a replaced global operator new; the pointer
// benchmarks report "allocs" per iteration, which must stay 0.
#include <benchmark/benchmark.h>
#include "DamageFrames.h"

#include "AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "app/Features/AppFeatureRegistry.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/Island/IslandController.h"
#include "app/Island/IslandRootView.h"
#include "app/Island/LyricsPage.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeHotKeys.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsPresetStore.h"
#include "app/Island/OpenIsland.h"
#include "app/Island/PlayerControls.h"
#include "app/Island/RecordView.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/ViewHost.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Island/DisplayPlan.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/scripting/DistributedNotificationCenter.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/workspace/Workspace.h"
#include "core/Island/IslandLook.h"
#include "core/Island/IslandModel.h"
#include "core/Island/Notch.h"
#include "support/doubles/FakeAudioOutputs.h"
#include "FakePlayerStart.h"
#include "support/doubles/FakeScriptEngine.h"
#include "support/doubles/FakeWorkspace.h"

namespace bench_island {

using benchsupport::allocationCount;

namespace {

using namespace tolvin;

const Rect screenFrame(0, 0, 1512, 982);

NotchSpec notchOfScreen() {
    ScreenInfo s;
    s.frame = screenFrame;
    s.visibleFrame = Rect(0, 0, 1512, 945);
    s.safeAreaTop = 32;
    s.auxiliaryTopLeftArea = Rect(0, 950, 656, 32);
    s.auxiliaryTopRightArea = Rect(856, 950, 656, 32);
    return notchSpec(s);
}

// Pointer positions sweeping across and below the notch.
std::vector<Point> pointerPath() {
    std::vector<Point> points;
    for (int i = 0; i < 256; ++i) points.push_back({400.0 + (i * 37) % 700, 982.0 - (i * 13) % 260});
    return points;
}

void reportAllocations(benchmark::State& state, std::uint64_t before) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}

// The controller's state bits cycle through every mode; the kind route copies no peek.
void BM_PointerMove(benchmark::State& state) {
    const NotchSpec notch = notchOfScreen();
    const auto points = pointerPath();
    const IslandLook look = static_cast<IslandLook>(state.range(0));
    std::size_t i = 0;
    int inside = 0;
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        const unsigned bits = static_cast<unsigned>(i);
        const auto kind = IslandMode::resolveKind(bits & 16, bits & 8, bits & 4, bits & 2, bits & 1);
        const IslandGeometry geometry = IslandLayout::geometry(kind, notch, 4);
        const auto style = IslandSurfaceStyle::resolve(kind, look, notch, NotchlessShape::pill, geometry);
        const Rect hot = style.hotRect(IslandLayout::hotRect(kind, notch, screenFrame, 4));
        const Point p = points[i % points.size()];
        inside += hot.contains(p);
        inside += IslandLayout::dragActivationRect(notch, screenFrame).contains(p);
        benchmark::DoNotOptimize(inside);
        ++i;
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_PointerMove)->Arg(int(IslandLook::classic))->Arg(int(IslandLook::floating));

// The same path over a mode the controller already holds, a peek with long texts included.
void BM_PointerMoveHeldMode(benchmark::State& state) {
    const NotchSpec notch = notchOfScreen();
    const auto points = pointerPath();
    const std::vector<IslandMode> modes = {
        IslandMode::closed(), IslandMode::live(), IslandMode::hud(HUDEvent(HUDKind::volume, 0.4, false)),
        IslandMode::peek(Peek(7, PeekKind::track, "A song title long enough to live on the heap",
                              "An artist with a long name", "music.note")),
        IslandMode::open(IslandPage::nowPlaying), IslandMode::big(IslandPage::lyrics)};
    std::size_t i = 0;
    int inside = 0;
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        const IslandMode& mode = modes[i % modes.size()];
        const IslandGeometry geometry = IslandLayout::geometry(mode, notch, 4);
        const auto style = IslandSurfaceStyle::resolve(mode, IslandLook::floating, notch, NotchlessShape::tab, geometry);
        const Rect hot = style.hotRect(IslandLayout::hotRect(mode, notch, screenFrame, 4));
        inside += hot.contains(points[i % points.size()]);
        benchmark::DoNotOptimize(inside);
        ++i;
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_PointerMoveHeldMode);

// For comparison: building the full mode copies the peek's texts.
void BM_ResolveModeWithPeek(benchmark::State& state) {
    const std::optional<Peek> peek =
        Peek(7, PeekKind::track, "A song title long enough to live on the heap", "An artist with a long name",
             "music.note");
    const std::optional<HUDEvent> noHUD;
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        auto mode = IslandMode::resolve(false, IslandPage::nowPlaying, noHUD, true, false, peek);
        benchmark::DoNotOptimize(mode);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ResolveModeWithPeek);

// The fleet's test of the passive islands on three other screens.
void BM_PassiveHit(benchmark::State& state) {
    std::vector<DisplayInfo> screens;
    const NotchSpec drawn{{190, 24}, false};
    screens.push_back({"uuid:L", "Built-in", notchOfScreen(), false, false, screenFrame});
    for (int k = 1; k <= 3; ++k)
        screens.push_back({"uuid:D" + std::to_string(k), "Display " + std::to_string(k), drawn, k == 1, false,
                           Rect(1512.0 * k, 0, 1920, 1080)});
    const DisplayPlan plan = DisplayPlanner::plan(screens, DisplayRule::every(), std::string("uuid:L"), false);
    const IslandMode live = IslandMode::live();
    const auto points = pointerPath();
    std::size_t i = 0;
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        Point p = points[i % points.size()];
        p.x += 1512.0 * double(i % 4);
        auto hit = DisplayPlanner::passiveHit(p, plan, screens, live);
        benchmark::DoNotOptimize(hit);
        ++i;
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_PassiveHit);

// A controller on `server` over every feature, no shelf file and fake outputs; started unless asked.
std::shared_ptr<IslandController> makeIsland(const std::shared_ptr<platform::HeadlessWindowServer>& server,
                                             const std::shared_ptr<platform::UserDefaults>& defaults,
                                             const std::shared_ptr<Preferences>& preferences,
                                             std::shared_ptr<NowPlayingService> nowPlaying, bool start = true,
                                             std::shared_ptr<LyricsService> lyrics = nullptr) {
    auto features = makeRegistryOrStop(FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults),
                                       [](const std::string&) { return true; });
    auto shelf = ShelfStore::make(std::filesystem::temp_directory_path() / "vantor-bench-missing" / "shelf.json");
    auto audio = AudioDevices::make(std::make_shared<platform::FakeAudioOutputs>());
    IslandController::Environment env;
    env.defaults = defaults;
    env.windowServer = server;
    auto island = IslandController::make(preferences, std::move(nowPlaying), shelf, std::move(lyrics), audio, features, env);
    if (start) island->start();
    return island;
}

// An island controller over a headless server with these screens.
struct BenchIsland {
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<IslandController> island;

    explicit BenchIsland(std::vector<platform::Screen> screens, DisplayChoice choice = DisplayChoice::notched) {
        server->replaceScreens(std::move(screens));
        auto defaults = platform::UserDefaults::ephemeral();
        preferences = std::make_shared<Preferences>(defaults);
        preferences->setDisplayChoice(choice);
        NowPlayingService::Environment np;
        np.engine = std::make_shared<platform::FakeScriptEngine>();
        np.distributed = std::make_shared<platform::InProcessDistributedNotificationCenter>();
        np.workspace = std::make_shared<platform::FakeWorkspace>();
        island = makeIsland(server, defaults, preferences, NowPlayingService::make(preferences, np), false);
    }
};

// The controller's own pointer-move path over a headless server: what every pointer move anywhere
// on the screen costs. Arg 0: a closed island with the pointer roaming the desktop; arg 1: an open
// island with the pointer roaming over it. Arming the hover open or the close (a task each) happens
// only when the pointer crosses the island's edge, and is not measured here.
void BM_ControllerPointerMove(benchmark::State& state) {
    const bool open = state.range(0) == 1;
    BenchIsland bench({platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in")});
    auto& island = bench.island;
    island->start();
    if (open) island->open();
    const Rect hot = island->hotRect();
    std::vector<Point> points;
    for (int i = 0; i < 256; ++i) {
        const Point p = open ? Point{hot.minX() + 1 + (i * 37) % int(hot.width() - 2), hot.minY() + 1 + (i * 13) % int(hot.height() - 2)}
                             : Point{100.0 + (i * 37) % 1300, 700.0 - (i * 13) % 600};
        if (hot.contains(p) == open) points.push_back(p);
    }
    std::size_t i = 0;
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        island->pointerMoved(points[i % points.size()]);
        ++i;
    }
    reportAllocations(state, before);
    if (island->isOpen() != open || island->hasPendingOpen() || island->hasPendingClose())
        state.SkipWithError("the pointer path changed the island");
}
BENCHMARK(BM_ControllerPointerMove)->Arg(0)->Arg(1);

// --- The island's surface at scale 2 -------------------------------------------------------------
//
// The root view over a controller on a headless notched screen, drawn the way the panel's window
// draws it: only the damaged area, into a kept canvas. Frames come from the benchmark (a frame
// clock that never ticks by itself, `advanceFrame` each iteration), time from the virtual clock.

namespace surface {

using bench::CountingFrames;

double damagedArea = 0;  // points², summed over the frames drawn

void drawFrame(platform::ui::ViewHost& host, platform::Canvas& canvas) { damagedArea += bench::drawDamage(host, canvas); }

struct Rig {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::FakeScriptEngine> engine = std::make_shared<platform::FakeScriptEngine>();
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<IslandController> island;
    std::shared_ptr<CountingFrames> frames = std::make_shared<CountingFrames>();
    std::unique_ptr<platform::ui::ViewHost> host;
    std::unique_ptr<platform::Canvas> canvas;

    // `throughPanel`: frames reach the screen through the panel's own window (which keeps its
    // canvas and hands the server a new image of it each frame) instead of this host.
    bool throughPanel = false;

    explicit Rig(bool playing, bool throughPanel = false) : throughPanel(throughPanel) {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 60,
                                                                     platform::VirtualNotch{200, 32}));
        platform::WindowServer::install(server);
        auto defaults = platform::UserDefaults::ephemeral();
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
        island = makeIsland(server, defaults, preferences, nowPlaying);
        // The panel's window would draw its own copy of the island on the headless server; the
        // frame measured here is this host's, drawn the way a window draws it.
        if (!throughPanel)
            island->panel()->setContentHost(std::make_shared<platform::ui::ViewHost>(
                [] { return platform::ui::View(); }, IslandLayout::canvasSize(island->notch())));
        if (playing) {
            benchsupport::startFakePlayer(*engine, *workspace, *nowPlaying, vt);
            vt.advance(1);  // the peek and the tint fade end
            vt.advance(IslandController::hudDuration + 3);
        }
        std::weak_ptr<IslandController> weak = island;
        host = std::make_unique<platform::ui::ViewHost>([weak] { return IslandRootView(weak); },
                                                        IslandLayout::canvasSize(island->notch()), 2);
        host->setFrameClock(frames);
        canvas = std::make_unique<platform::Canvas>(host->size(), host->scale());
        settle();
    }
    ~Rig() {
        host.reset();
        island.reset();
        platform::WindowServer::install(nullptr);
    }
    void frame() {
        vt.advance(1.0 / 60);
        if (throughPanel) {
            server->displayAll();
            return;
        }
        host->advanceFrame();
        drawFrame(*host, *canvas);
    }
    void settle() {
        for (int i = 0; i < 120; ++i) frame();
    }
};

// One frame while the surface springs from the live outline to the HUD's (and back every 20
// frames), the content fading between them.
void BM_IslandMorphFrameLiveToHUD(benchmark::State& state) {
    Rig rig(true);
    if (rig.island->modeKind() != IslandMode::Kind::live) state.SkipWithError("not live");
    int i = 0;
    double level = 0.3;
    for (auto _ : state) {
        if (i % 20 == 0) {
            state.PauseTiming();
            if (rig.island->hud()) {
                rig.vt.advance(IslandController::hudDuration);  // the HUD's time ends: back to live
            } else {
                level = level > 0.5 ? 0.3 : 0.7;
                rig.island->showHUD(HUDEvent(HUDKind::volume, level, false));
            }
            state.ResumeTiming();
        }
        rig.frame();
        ++i;
    }
    state.SetLabel("scale 2");
}
BENCHMARK(BM_IslandMorphFrameLiveToHUD)->Unit(benchmark::kMillisecond);

// A steady live island: only the music bars move. Arg 0: the root view's frame as a window
// draws it; arg 1: the whole way through the panel's window on the headless server, the window's
// new image of its canvas included.
void BM_IslandSteadyLiveFrame(benchmark::State& state) {
    Rig rig(true, state.range(0) == 1);
    if (rig.island->modeKind() != IslandMode::Kind::live || (!rig.throughPanel && !rig.host->isRequestingFrames()))
        state.SkipWithError("the live island is not moving");
    damagedArea = 0;
    for (auto _ : state) rig.frame();
    state.counters["damage_pt2"] = benchmark::Counter(damagedArea, benchmark::Counter::kAvgIterations);
    state.SetLabel("scale 2");
}
BENCHMARK(BM_IslandSteadyLiveFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Closed with nothing playing: ten virtual minutes, and not one frame asked for after settling.
void BM_IslandIdleFrames(benchmark::State& state) {
    Rig rig(false);
    const int before = rig.frames->requests;
    const bool requesting = rig.host->isRequestingFrames();
    for (auto _ : state) {
        rig.vt.advance(600);
        drawFrame(*rig.host, *rig.canvas);
    }
    state.counters["frame_requests"] = double(rig.frames->requests - before + (requesting ? 1 : 0));
    if (requesting || rig.frames->requests != before) state.SkipWithError("the idle island asks for frames");
}
BENCHMARK(BM_IslandIdleFrames)->Iterations(5);

// A page change of the open island every 12 frames (shorter than the page spring, so every frame
// measured pushes one page out and the next in): the player, the shelf with two files and the
// empty pages in turn, drawn as the panel's window draws them.
void BM_OpenIslandPageSwitchFrame(benchmark::State& state) {
    Rig rig(true);
    auto& island = *rig.island;
    island.content.open = [](const std::shared_ptr<IslandController>& i) { return OpenIslandView(i); };
    PageOrder order = island.preferences()->pageOrder();
    order.setHidden(IslandPage::shelf, false);
    island.preferences()->setPageOrder(order);
    const auto dir = std::filesystem::temp_directory_path() / "vantor-bench-shelf";
    std::filesystem::create_directories(dir);
    std::vector<platform::URL> files;
    for (const char* name : {"notes.txt", "plan.txt"}) {
        std::ofstream(dir / name) << "words";
        files.push_back(platform::URL::fileURL(dir / name));
    }
    island.shelf()->add(files);
    island.open(IslandPage::nowPlaying);
    rig.settle();
    const auto pages = island.visiblePages();
    if (pages.size() < 2 || island.modeKind() != IslandMode::Kind::open) state.SkipWithError("no pages to switch");
    std::size_t next = 1;
    int i = 0;
    damagedArea = 0;
    for (auto _ : state) {
        if (i % 12 == 0) {
            state.PauseTiming();
            island.select(pages[next++ % pages.size()]);
            state.ResumeTiming();
        }
        rig.frame();
        ++i;
    }
    state.counters["damage_pt2"] = benchmark::Counter(damagedArea, benchmark::Counter::kAvgIterations);
    island.shelf()->clear();
    state.SetLabel("scale 2, " + std::to_string(pages.size()) + " pages");
}
BENCHMARK(BM_OpenIslandPageSwitchFrame)->Unit(benchmark::kMillisecond);

// The open island on the player page with the cover shown as a turning record, a song playing:
// one 60 Hz frame the whole way through the panel's window on the headless server (the record's
// frame clock, the window's damage, its new image). Only the label moves, so only its square is
// drawn: `damage_px` counts the window's changed pixels a frame, `layouts` the host's layouts.
void BM_OpenIslandRecordFrame(benchmark::State& state) {
    Rig rig(true, true);
    auto& island = *rig.island;
    island.content.open = [](const std::shared_ptr<IslandController>& i) { return OpenIslandView(i); };
    island.appearance().setPlayerCover(IslandPlayerCover::vinyl);
    island.open(IslandPage::nowPlaying);
    rig.settle();
    auto panel = island.panel();
    auto window = panel ? panel->window() : nullptr;
    auto host = window ? window->contentHost() : nullptr;
    if (!host || !island.showsPlayerRecord() || !island.record()->isTurning()) {
        state.SkipWithError("the record is not turning");
        return;
    }
    const double before = island.record()->angle();
    const auto layoutsBefore = host->layoutCount();
    double pixels = 0;
    for (auto _ : state) {
        rig.frame();
        for (const auto& r : window->changedPixelRects()) pixels += r.width() * r.height();
    }
    if (island.record()->angle() == before) state.SkipWithError("the record did not turn");
    state.counters["damage_px"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
    state.counters["layouts"] = benchmark::Counter(double(host->layoutCount() - layoutsBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel("scale 2, through the panel");
}
BENCHMARK(BM_OpenIslandRecordFrame)->Unit(benchmark::kMicrosecond);

// One frame of a turning record at scale 2, drawn the way the panel's window draws it (only the
// damage, into a kept canvas): the label turns by the angle of a 33 rpm record at 60 frames a
// second. Arg 0: every layer of the disc drawn in each frame (gradients, grooves, sheen, rim and
// the blurred shadow) and the cover scaled into the turning label; arg 1: the still layers kept
// as one picture and the label as another, turned by a component built again each frame; arg 2:
// the same pictures, the label turned by an angle read when drawn, and the ring and spindle over
// it one picture too, as the island shows them (no body run, no layout).
void BM_RecordTurningFrame(benchmark::State& state) {
    namespace ui = platform::ui;
    const bool still = state.range(0) >= 1;
    const bool live = state.range(0) == 2;
    const double size = 88;
    const auto m = RecordMetrics::forSize(size);
    const platform::Color tint(0.8, 0.2, 0.3);
    const auto cover = platform::Image::filled(300, 300, platform::Color(0.2, 0.5, 0.8));
    platform::Observable<double> angle{0};
    ui::ViewHost host(
        [&] {
            return ui::ZStack({ui::ColorView(platform::Color::black()),
                               ui::ZStack({
                                   still ? StillRecordDisc(m.disc, m.label, size / 6.5, tint, 2)
                                         : RecordDisc(m.disc, m.label).shadow(tint.opacity(0.35), size / 6.5, 0, 4),
                                   live ? StillRecordLabel(cover, m.label, 2)
                                              .rotationEffect(ui::LiveAngle{[&] { return angle.peek() * M_PI / 180; },
                                                                            [&](std::function<void()> f) { return angle.subscribe(std::move(f)); }})
                                        : ui::Component([&] {
                                              return (still ? StillRecordLabel(cover, m.label, 2) : IslandCoverArt(cover, m.label, m.label / 2))
                                                  .rotationEffect(angle.get() * M_PI / 180);
                                          }),
                                   live ? StillRecordRing(m.ring, m.hole, tint, 2)
                                        : ui::Circle().strokeBorder(tint.opacity(0.45), 1.2).frame(m.ring, m.ring),
                               })
                                   .frame(size, size)});
        },
        {160, 160}, 2);
    platform::Canvas canvas(host.size(), host.scale());
    host.layout();
    host.draw(canvas);
    (void)host.takeDamage();
    damagedArea = 0;
    const auto layoutsBefore = host.layoutCount();
    double a = 0;
    for (auto _ : state) {
        a = std::fmod(a + 360.0 * (100.0 / 3.0) / 60.0 / 60.0, 360.0);
        angle.set(a);
        host.layout();
        drawFrame(host, canvas);
    }
    state.counters["damage_pt2"] = benchmark::Counter(damagedArea, benchmark::Counter::kAvgIterations);
    state.counters["layouts"] = benchmark::Counter(double(host.layoutCount() - layoutsBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel(live ? "scale 2, still layers kept, turned when drawn"
                        : still ? "scale 2, still layers kept" : "scale 2, every layer drawn");
}
BENCHMARK(BM_RecordTurningFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace surface

// Every pointer move anywhere, through the headless server's dispatch. Arg 1: the island on every
// display, so the fleet's monitors also test the passive islands on the three other screens; arg
// 0: the island on the notched display alone (no passive islands, no fleet monitors), the same
// path without the fleet. The pointer roams the desktops, away from all islands.
void BM_FleetPointerMove(benchmark::State& state) {
    const bool every = state.range(0) == 1;
    using platform::HeadlessWindowServer;
    BenchIsland bench({HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120, platform::VirtualNotch{200, 32}),
                       HeadlessWindowServer::makeScreen({1512, 0, 1920, 1080}, 2, "Display 2"),
                       HeadlessWindowServer::makeScreen({3432, 0, 1920, 1080}, 3, "Display 3"),
                       HeadlessWindowServer::makeScreen({5352, 0, 1920, 1080}, 4, "Display 4")},
                      every ? DisplayChoice::every : DisplayChoice::notched);
    bench.island->start();
    const auto& fleet = *bench.island->displays();
    std::vector<Point> points;
    for (int i = 0; i < 256; ++i) points.push_back({100.0 + (i * 997) % 7000, 100.0 + (i * 13) % 700});
    std::size_t i = 0;
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        bench.server->movePointer(points[i % points.size()]);
        ++i;
    }
    reportAllocations(state, before);
    if (fleet.panels().size() != (every ? 3u : 0u) || fleet.hovered() || fleet.hasPendingMove())
        state.SkipWithError("the pointer path changed the fleet");
}
BENCHMARK(BM_FleetPointerMove)->Arg(0)->Arg(1);

}  // namespace

namespace lyricspage {

using namespace tolvin;

// The big island's lyrics page over a playing song of 3000 three-second lines, drawn at scale 2
// the way a window draws it. Each iteration moves the clock to the next line boundary and times
// the frame drawn there: the timeline's rebuild of the rows, their layout and the damaged area.
struct Rig {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::FakeScriptEngine> engine = std::make_shared<platform::FakeScriptEngine>();
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral();
    LyricsNudgeStore nudges{defaults};
    LyricsNudgeHotKeys keys{[this]() -> std::shared_ptr<platform::WindowServer> { return server; }, &nudges};
    LyricsLookStore look{defaults};
    LyricsEffectsStore effects{defaults};
    LyricsPresetStore presets{defaults, look, effects};
    LyricsQuickSwitcher switcher;
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<LyricsService> lyrics = LyricsService::make(nullptr, LyricsService::LookupFunction{});
    std::shared_ptr<IslandController> island;
    std::shared_ptr<surface::CountingFrames> frames = std::make_shared<surface::CountingFrames>();
    std::unique_ptr<platform::ui::ViewHost> host;
    std::unique_ptr<platform::Canvas> canvas;

    Rig() {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 60,
                                                                     platform::VirtualNotch{200, 32}));
        platform::WindowServer::install(server);
        auto preferences = std::make_shared<Preferences>(defaults);
        NowPlayingService::Environment np;
        np.engine = engine;
        np.distributed = std::make_shared<platform::InProcessDistributedNotificationCenter>();
        np.workspace = workspace;
        nowPlaying = NowPlayingService::make(preferences, np);
        Lyrics song;
        song.kind = LyricsKind::synced;
        for (int i = 0; i < 3000; ++i)
            song.lines.push_back({"Love under the summer sun, line " + std::to_string(i), 3.0 * i, 3.0 * i + 3, {}, false});
        lyrics->lyrics.set(song);
        LyricsStyleSettings look = this->look.settings();
        look.setGlyphs(LyricsGlyphs::symbols);
        this->look.setSettings(look);
        island = makeIsland(server, defaults, preferences, nowPlaying, false, lyrics);
        platform::FakeScriptEngine::Player p;
        p.state = "playing";
        p.trackID = "t1";
        p.position = 10;
        p.duration = 9000;
        engine->setPlayer("com.spotify.client", p);
        workspace->launch("com.spotify.client", false);
        nowPlaying->start();
        auto& loop = platform::RunLoop::main();
        for (int i = 0; i < 400 && !nowPlaying->current(); ++i) {
            vt.runPending();
            loop.runUntil([&] { return loop.hasPostedWork(); }, 0.01);
        }
        nowPlaying->stop();  // the reading stays; no polls between the frames measured
        LyricsPageServices services;
        services.nudges = &nudges;
        services.hotKeys = &keys;
        services.look = &this->look;
        services.switcher.switcher = &switcher;
        services.switcher.presets = &presets;
        std::weak_ptr<IslandController> weak = island;
        host = std::make_unique<platform::ui::ViewHost>(
            [weak, services] {
                auto island = weak.lock();
                return island ? LyricsPage(island, true, services) : platform::ui::View();
            },
            platform::Size{520, 250}, 2);
        host->setFrameClock(frames);
        canvas = std::make_unique<platform::Canvas>(host->size(), host->scale());
        frame();
    }
    ~Rig() {
        host.reset();
        vt.runPending();
        island.reset();
        platform::WindowServer::install(nullptr);
    }
    void frame() {
        host->layout();
        surface::drawFrame(*host, *canvas);
    }
};

void BM_LyricsPageLineChange(benchmark::State& state) {
    Rig rig;
    if (!rig.nowPlaying->current() || !rig.nowPlaying->current()->isPlaying()) state.SkipWithError("nothing plays");
    rig.vt.advance(1.5);  // into line 3, well clear of a boundary
    rig.frame();
    const auto layouts = rig.host->layoutCount();
    for (auto _ : state) {
        state.PauseTiming();
        rig.vt.advance(3);  // the next boundary has passed; the spring of the last one is over
        state.ResumeTiming();
        rig.frame();
    }
    if (rig.host->layoutCount() - layouts < std::uint64_t(state.iterations()))
        state.SkipWithError("a line change drew nothing");
    state.SetLabel("scale 2, 5 rows");
}
BENCHMARK(BM_LyricsPageLineChange)->Unit(benchmark::kMillisecond);

}  // namespace lyricspage

}  // namespace bench_island
