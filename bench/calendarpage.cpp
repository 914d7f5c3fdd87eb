// The calendar in the island, at scale 2: the large page drawn whole (as when the big island
// opens on it) and again at a minute's tick, the closed island's frame with the countdown wings,
// and what the page costs between ticks (nothing: no layout, no frame asked for); and the island's
// pointer path with the calendar attached and a countdown running, which must not allocate.
#include <benchmark/benchmark.h>
#include "DamageFrames.h"

#include "AllocationCounter.h"

#include <filesystem>
#include <memory>

#include "app/Calendar/CalendarFixture.h"
#include "app/Calendar/CalendarPage.h"
#include "app/Features/AppFeatureRegistry.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/Island/IslandController.h"
#include "app/Island/IslandRootView.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/scripting/DistributedNotificationCenter.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakeAudioOutputs.h"
#include "support/doubles/FakeScriptEngine.h"
#include "support/doubles/FakeWorkspace.h"

namespace bench_calendarpage {

namespace {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Date;
using testing::CalendarFixture;

const Date kMorning = Date::fromISO8601("2026-12-14T08:00:00Z").value();

using bench::CountingFrames;

// Eight events through the day, two on Zoom, one all day: the large page shows the rows that fit
// its height (at most six) and counts the rest.
std::vector<platform::calendar::CalendarEvent> busyDay(Date now) {
    std::vector<platform::calendar::CalendarEvent> out{
        CalendarFixture::allDay("all", "Company day", Date::fromISO8601("2026-12-14T00:00:00Z").value())};
    for (int i = 0; i < 8; ++i)
        out.push_back(CalendarFixture::event("e" + std::to_string(i), "Meeting number " + std::to_string(i),
                                             now + (i - 2) * 5400.0 + 300, 45, i % 3 == 0 ? "plain" : "work",
                                             i % 2 ? std::optional<std::string>("https://zoom.us/j/12345") : "Room 4"));
    return out;
}

struct PageRig {
    platform::VirtualTime vt{kMorning};
    CalendarFixture cal;
    std::shared_ptr<CountingFrames> frames = std::make_shared<CountingFrames>();
    std::unique_ptr<ui::ViewHost> host;
    std::unique_ptr<platform::Canvas> canvas;

    PageRig() {
        cal.load(busyDay(vt.date()));
        vt.runPending();
    }
    void show() {
        auto service = cal.service;
        host = std::make_unique<ui::ViewHost>(
            [service] {
                return ui::ZStack({ui::ColorView(platform::Color::black()), CalendarPage(service, true).padding(12)})
                    .colorScheme(ui::ColorScheme::dark);
            },
            platform::Size{704, 258}, 2);
        host->setFrameClock(frames);
        canvas = std::make_unique<platform::Canvas>(host->size(), host->scale());
        host->layout();
        host->draw(*canvas);
    }
    // What a window draws: only the damaged area.
    double drawDamage() { return bench::drawDamage(*host, *canvas); }
};

// The big island opening on the page: a new host, its layout and a whole drawing.
void BM_CalendarPageLargeFirstDraw(benchmark::State& state) {
    PageRig rig;
    for (auto _ : state) rig.show();
    state.SetLabel("scale 2, 704 x 258 pt, the rows that fit");
}
BENCHMARK(BM_CalendarPageLargeFirstDraw)->Unit(benchmark::kMillisecond);

// A minute's tick of the open page: the timeline's content is built again and its damage drawn.
void BM_CalendarPageLargeMinuteTick(benchmark::State& state) {
    PageRig rig;
    rig.show();
    double area = 0;
    for (auto _ : state) {
        rig.vt.advance(60);
        area += rig.drawDamage();
    }
    state.counters["damage_pt2"] = benchmark::Counter(area, benchmark::Counter::kAvgIterations);
    state.SetLabel("scale 2");
}
BENCHMARK(BM_CalendarPageLargeMinuteTick)->Iterations(600)->Unit(benchmark::kMillisecond);

// Between two ticks the page lays nothing out and asks for no frame: 59 virtual seconds a turn,
// then on to the next minute.
void BM_CalendarPageBetweenTicks(benchmark::State& state) {
    PageRig rig;
    rig.vt.advance(30);
    rig.show();
    rig.vt.advance(30);  // to the minute
    rig.drawDamage();
    std::uint64_t between = 0, ticks = 0;
    const int frameRequests = rig.frames->requests;
    for (auto _ : state) {
        const auto before = rig.host->layoutCount();
        for (int s = 0; s < 59; ++s) {
            rig.vt.advance(1);
            rig.drawDamage();
        }
        between += rig.host->layoutCount() - before;
        rig.vt.advance(1);
        rig.drawDamage();
        ticks += rig.host->layoutCount() - before;
    }
    state.counters["layouts_between_ticks"] = double(between);
    state.counters["layouts_per_minute"] = benchmark::Counter(double(ticks), benchmark::Counter::kAvgIterations);
    state.counters["frame_requests"] = double(rig.frames->requests - frameRequests);
    if (between != 0) state.SkipWithError("the page laid out between minute ticks");
}
BENCHMARK(BM_CalendarPageBetweenTicks)->Iterations(30);

// The closed island, live for a meeting five minutes ahead, its root view laid out and drawn whole
// at scale 2 on a notched screen.
void BM_ClosedIslandWingsFrame(benchmark::State& state) {
    platform::VirtualTime vt{kMorning};
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 2, "Built-in", 60,
                                                                 platform::VirtualNotch{200, 32}));
    platform::WindowServer::install(server);
    {
        CalendarFixture cal;
        auto defaults = platform::UserDefaults::ephemeral();
        auto preferences = std::make_shared<Preferences>(defaults);
        NowPlayingService::Environment np;
        np.engine = std::make_shared<platform::FakeScriptEngine>();
        np.distributed = std::make_shared<platform::InProcessDistributedNotificationCenter>();
        np.workspace = std::make_shared<platform::FakeWorkspace>();
        auto nowPlaying = NowPlayingService::make(preferences, np);
        auto features = makeRegistryOrStop(FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults),
                                           [](const std::string&) { return true; });
        auto shelf = ShelfStore::make(std::filesystem::temp_directory_path() / "vantor-bench-missing" / "shelf.json");
        auto audio = AudioDevices::make(std::make_shared<platform::FakeAudioOutputs>());
        IslandController::Environment env;
        env.defaults = defaults;
        env.windowServer = server;
        auto island = IslandController::make(preferences, nowPlaying, shelf, nullptr, audio, features, env);
        island->setCalendar(cal.service);
        cal.load({CalendarFixture::event("m", "Standup", vt.date() + 300, 15, "work", "https://zoom.us/j/1")});
        island->start();
        vt.runPending();
        vt.advance(2);
        std::weak_ptr<IslandController> weak = island;
        ui::ViewHost host([weak] { return IslandRootView(weak); }, IslandLayout::canvasSize(island->notch()), 2);
        platform::Canvas canvas(host.size(), host.scale());
        for (int i = 0; i < 120; ++i) {  // the body grows out of the notch first
            vt.advance(1.0 / 60);
            host.advanceFrame();
            host.layout();
        }
        if (island->modeKind() != IslandMode::Kind::live || !host.find("island.infoWings"))
            state.SkipWithError("no countdown wings");
        if (state.range(0) == 0) {
            for (auto _ : state) {
                host.setNeedsLayout();
                host.layout();
                canvas.clear();
                host.draw(canvas);
            }
            state.SetLabel("scale 2, drawn whole");
        } else {
            // What every pointer move anywhere asks: the mode (live for the countdown) and the hot
            // rectangle.
            const auto before = benchsupport::allocationCount();
            for (auto _ : state) benchmark::DoNotOptimize(island->hotRect());
            state.counters["allocs"] =
                benchmark::Counter(double(benchsupport::allocationCount() - before), benchmark::Counter::kAvgIterations);
            state.SetLabel("pointer path, countdown on");
        }
    }
    platform::WindowServer::install(nullptr);
}
BENCHMARK(BM_ClosedIslandWingsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_calendarpage
