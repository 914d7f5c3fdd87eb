// Frame-clock dispatch and pointer-move handling, the two per-event hot paths of the window layer.
#include <benchmark/benchmark.h>

#include "app/Rendering/FrameScheduler.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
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

}  // namespace

}  // namespace bench_windows
