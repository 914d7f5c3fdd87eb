// The lock stage: text shades for a cover over a desktop picture, one screen's layout with its
// flow layout, a glass look, and one read of the session's lock state from logind (a mock).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "AllocationCounter.h"
#include "app/Lock/LockMonitor.h"
#include "core/Lock/LockCardGlass.h"
#include "core/Lock/LockFlow.h"
#include "core/Lock/LockLayout.h"
#include "core/Lock/StageLegibility.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"

namespace {

using tolvin::PaletteColor;

std::vector<PaletteColor> grid(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<PaletteColor> out;
    for (int i = 0; i < 576; ++i) out.emplace_back(u(rng), u(rng), u(rng));
    return out;
}

// A 24 x 24 cover over a 24 x 24 desktop picture: what the stage does once per cover or picture.
void BM_StageShades576Over576(benchmark::State& state) {
    const auto cover = grid(1), wall = grid(2);
    for (auto _ : state) {
        tolvin::StageShades shades(cover, wall, PaletteColor(0.95, 0.9, 0.85));
        benchmark::DoNotOptimize(shades);
    }
}
BENCHMARK(BM_StageShades576Over576)->Unit(benchmark::kMicrosecond);

// One screen's layout and the flow layout inside it: built on every view update, so no allocation.
void BM_LockLayoutWithFlowLayout(benchmark::State& state) {
    std::uint64_t before = benchsupport::allocationCount();
    double width = 1440;
    for (auto _ : state) {
        benchmark::DoNotOptimize(width);
        tolvin::LockLayout layout({width, 900}, 24, tolvin::LockLayout::Role::primary, tolvin::LockCardStyle::vinyl);
        tolvin::LockFlowLayout flow(layout.content, layout.screen.width);
        benchmark::DoNotOptimize(layout);
        benchmark::DoNotOptimize(flow);
    }
    state.counters["allocs"] =
        benchmark::Counter(double(benchsupport::allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LockLayoutWithFlowLayout)->Unit(benchmark::kNanosecond);

// The glass look of the card; white text over a white backdrop grows the smoke the longest.
void BM_GlassLook(benchmark::State& state) {
    const tolvin::LockGlassBackdrop white(PaletteColor::white, PaletteColor::white);
    for (auto _ : state) {
        auto look = tolvin::LockCardGlasses::look(tolvin::LockCardGlass::liquid, PaletteColor::white, white, 0);
        benchmark::DoNotOptimize(look);
    }
}
BENCHMARK(BM_GlassLook)->Unit(benchmark::kNanosecond);

// A colourful backdrop the smoke never rescues: every round to the maximum, over two colours.
void BM_GlassLookColourfulWorstCase(benchmark::State& state) {
    const tolvin::LockGlassBackdrop backdrop(PaletteColor(0.95, 0.85, 0.2), PaletteColor(0.3, 0.9, 0.95));
    for (auto _ : state) {
        auto look = tolvin::LockCardGlasses::look(tolvin::LockCardGlass::liquid, PaletteColor(0.9, 0.75, 0.95), backdrop, 0);
        benchmark::DoNotOptimize(look);
    }
}
BENCHMARK(BM_GlassLookColourfulWorstCase)->Unit(benchmark::kNanosecond);

// One blocking read of LockedHint from python3-dbusmock's logind on a private system bus.
void BM_SessionIsLocked(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
        state.SkipWithError("python3-dbusmock is not installed");
        return;
    }
    testsupport::PrivateSessionBus bus(testsupport::PrivateSessionBus::Kind::system);
    testsupport::DbusMock mock(bus.address(), "logind", "org.freedesktop.login1");
    if (!bus.ok() || !mock.ok() ||
        mock.call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession",
                  {"'c1'", "'seat0'", "uint32 1000", "'user'", "true"}) != 0 ||
        mock.call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                  {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                   "\"ret = '/org/freedesktop/login1/session/c1'\""}) != 0) {
        state.SkipWithError("the logind mock did not start");
        return;
    }
    // DBUS_SYSTEM_BUS_ADDRESS names the private bus while `bus` lives.
    bool locked = tolvin::LockMonitor::sessionIsLocked();
    for (auto _ : state) {
        locked = tolvin::LockMonitor::sessionIsLocked();
        benchmark::DoNotOptimize(locked);
    }
}
BENCHMARK(BM_SessionIsLocked)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
