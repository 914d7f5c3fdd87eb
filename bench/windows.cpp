// Frame-clock dispatch and pointer-move handling, the two per-event hot paths of the window layer;
// and a window's changed parts on their way to a real X server (Xvfb).
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProcessRunTime.h"
#include "app/Rendering/FrameScheduler.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Xvfb.h"
#include "support/doubles/FakePowerSources.h"

namespace bench_windows {

using namespace platform;

namespace {

// One 120 Hz link, ten subscribers that keep poking (caps mixed as the surfaces use them); one
// iteration is one tick of the link, delivered to every subscriber it is due for.
void BM_FrameClockDispatch10(benchmark::State& state) {
    VirtualTime vt;
    auto server = std::make_shared<HeadlessWindowServer>();
    server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120));
    auto power = std::make_shared<FakePowerSources>();
    power->snapshot = FakePowerSources::mains();
    tolvin::FrameScheduler::Environment env;
    env.server = server;
    env.power = power;
    env.defaults = UserDefaults::ephemeral("bench.frames");
    env.clock = vt.sharedClock();
    auto scheduler = tolvin::FrameScheduler::make(env);
    std::vector<std::shared_ptr<tolvin::FrameScheduler::Subscription>> subs;
    std::size_t delivered = 0;
    const std::optional<int> caps[] = {std::nullopt, 60, 30, 24, std::nullopt, 60, 30, 120, 10, std::nullopt};
    for (int i = 0; i < 10; ++i) {
        auto holder = std::make_shared<std::weak_ptr<tolvin::FrameScheduler::Subscription>>();
        auto sub = scheduler->subscribe("bench", server->screens()[0], nullptr, caps[i],
                                        i % 3 == 0 ? tolvin::FrameRole::ambient : tolvin::FrameRole::interactive,
                                        [holder, &delivered](const tolvin::FrameTick&) {
                                            ++delivered;
                                            if (auto s = holder->lock()) s->poke();
                                        });
        *holder = sub;
        sub->poke();
        subs.push_back(sub);
    }
    vt.advance(0.1);
    for (auto _ : state) vt.advance(1.0 / 120);
    state.counters["deliveries/tick"] = benchmark::Counter(double(delivered), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameClockDispatch10);

// The island's pointer path: a panel at the notch, one global and one local monitor (as the
// island controller installs), the pointer moving in and out of the panel.
void BM_PointerMove(benchmark::State& state) {
    VirtualTime vt;
    auto server = std::make_shared<HeadlessWindowServer>();
    server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120, VirtualNotch{200, 32}));
    auto panel = server->makeWindow({334, 586, 844, 396}, {StyleMask::nonactivatingPanel, true, "Island"});
    panel->setLevel(27);
    panel->setIgnoresMouseEvents(true);
    panel->orderFront();
    for (int i = 0; i < 6; ++i) server->makeWindow({double(i * 40), 0, 300, 300})->orderFront();
    Rect hot{650, 944, 212, 38};
    std::size_t seen = 0;
    auto global = server->addGlobalMonitor(EventType::mouseMoved | EventType::leftMouseDown | EventType::leftMouseDragged,
                                           [&](const Event& e) {
                                               ++seen;
                                               panel->setIgnoresMouseEvents(!hot.contains(e.screenLocation));
                                           });
    auto local = server->addLocalMonitor(EventType::mouseMoved | EventType::leftMouseDown, [&](const Event& e) {
        ++seen;
        panel->setIgnoresMouseEvents(!hot.contains(server->mouseLocation()));
        return std::optional<Event>(e);
    });
    double x = 600;
    for (auto _ : state) {
        x = x > 900 ? 600 : x + 7;
        server->movePointer({x, 960});
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_PointerMove);

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A 1280 x 800 window on Xvfb whose 48 small components (24 x 24) and one large one (400 x 260)
// change a frame, drawn and sent, then the server's round trip. The host keeps only a few changed
// components apart, so these join into one rectangle round them: most of the window a frame.
// First argument 1: the server has MIT-SHM (the pixels go through shared memory), 0: it has not
// (they go in the requests). `cpu_ms`: this process's processor time a frame; `x_server_ms`: the
// X server's; `shared`: the rectangles a frame that went through shared memory.
void BM_WindowParts(benchmark::State& state) {
    const bool shm = state.range(0) != 0;
    testsupport::Xvfb xvfb(shm ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    auto server = xvfb.ok() ? X11WindowServer::connect(xvfb.display().c_str()) : nullptr;
    if (!server) {
        state.SkipWithError("no Xvfb");
        return;
    }
    Observable<int> step{0};
    std::vector<ui::View> views{ui::ColorView(Color(0.2, 0.2, 0.25))};
    for (int i = 0; i < 48; ++i) {
        const double x = 40 + (i % 8) * 150, y = 40 + (i / 8) * 120;
        views.push_back(ui::Component([&step, i] {
                            const double v = 0.3 + 0.05 * ((step.get() + i) % 10);
                            return ui::ColorView(Color(v, v, v));
                        })
                            .frame(24, 24)
                            .offset(x, y)
                            .frame(1280, 800, ui::Alignment::topLeading()));
    }
    views.push_back(ui::Component([&step] {
                        const double v = 0.4 + 0.05 * (step.get() % 10);
                        return ui::ColorView(Color(v, v * 0.9, 1));
                    })
                        .frame(400, 260)
                        .offset(440, 270)
                        .frame(1280, 800, ui::Alignment::topLeading()));
    auto window = server->makeWindow({0, 0, 1280, 800}, {StyleMask::nonactivatingPanel, true, "Parts"});
    window->setLevel(27);
    window->setContentHost(std::make_shared<ui::ViewHost>(ui::ZStack(std::move(views)), Size{1280, 800}));
    window->orderFront();
    server->displayAll();
    server->sync();
    const auto puts0 = server->pixelPuts();
    const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), x0 = 1e-9 * bench::runNanoseconds(xvfb.pid());
    for (auto _ : state) {
        step.set(step.get() + 1);
        server->displayAll();
        server->sync();
    }
    const double frames = double(state.iterations());
    state.counters["cpu_ms"] = 1000 * (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / frames;
    state.counters["x_server_ms"] = 1000 * (1e-9 * bench::runNanoseconds(xvfb.pid()) - x0) / frames;
    state.counters["shared"] = double(server->pixelPuts().shared - puts0.shared) / frames;
}
BENCHMARK(BM_WindowParts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace bench_windows
