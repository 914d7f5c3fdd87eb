// The equalizer's route on a private sound server: how long building one (probing) and switching
// it live take, and the delay the live route adds between a player and the device.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <chrono>
#include <thread>
#include <time.h>
#include <map>
#include <memory>
#include <vector>

#include "BriefTime.h"
#include "app/Audio/EQRoute.h"
#include "core/Audio/EQRoutePlanner.h"
#include "support/TempDir.h"
#include "support/ToneServer.h"

namespace bench_eqbackend {

using namespace tolvin;

namespace {

struct Server {
    testsupport::ToneServer tones;
    std::shared_ptr<platform::AudioRouting> routing;
    testsupport::TempDir dir;
    // A brief run plays for seconds: a minute of tone, not ten (sox spends seconds on those).
    explicit Server(testsupport::SoundServer kind) : tones(benchsupport::rounds(600, 60), kind) {
        // A loaded machine can keep the server from answering within the layer's 2 s.
        if (tones.ok()) routing = platform::AudioRouting::pulse(tones.server().server(), 30);
    }
};

// One of each server, started when first asked for; stopped as the program exits.
Server* server(testsupport::SoundServer kind = testsupport::SoundServer::pulseaudio) {
    static std::map<testsupport::SoundServer, std::unique_ptr<Server>> servers;
    auto& s = servers[kind];
    if (!s) s = std::make_unique<Server>(kind);
    return s->routing ? s.get() : nullptr;
}

void BM_EQRoute_BuildProbingThenDestroy(benchmark::State& state) {
    auto* s = server();
    if (!s) return state.SkipWithError("needs pulseaudio, paplay and sox");
    const EQRestoreStore store(s->dir / "route.json");
    for (auto _ : state) {
        EQRoute route(s->routing, store, "one", EQSettings());
        benchmark::DoNotOptimize(route.bufferFrames());
    }
}
BENCHMARK(BM_EQRoute_BuildProbingThenDestroy)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EQRoute_GoLive(benchmark::State& state) {
    auto* s = server();
    if (!s) return state.SkipWithError("needs pulseaudio, paplay and sox");
    const EQRestoreStore store(s->dir / "route.json");
    for (auto _ : state) {
        state.PauseTiming();
        EQRoute route(s->routing, store, "one", EQSettings());
        state.ResumeTiming();
        route.goLive();
        state.PauseTiming();
        route.destroy();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EQRoute_GoLive)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The median of the live route's measured recording-plus-playback delay over two seconds (a fifth
// of one in a brief run), on each server, and how far it moved from one quarter second to the next.
void BM_EQRoute_AddedLatency(benchmark::State& state, testsupport::SoundServer kind) {
    auto* s = server(kind);
    if (!s) return state.SkipWithError("needs the server, paplay and sox");
    const EQRestoreStore store(s->dir / "route.json");
    s->tones.play(1000, "one");
    EQRoute route(s->routing, store, "one", EQSettings());
    // The model probes before it goes live; meanwhile the device, a null sink that ran up to 2 s
    // ahead for the player that just started, catches up with real time.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const auto ms = route.takeLatencyMS(); ms && *ms < 50) break;
    }
    route.goLive();
    EQLatency latency;
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double cpuBefore = cpu();
    const auto started = std::chrono::steady_clock::now();
    // The delay's steps: the medians of successive quarter seconds, and the largest move between
    // two of them (a backlog kept after a stall moved it by 20 ms and more).
    EQLatency quarter;
    std::optional<double> lastQuarter;
    double step = 0;
    for (auto _ : state) {
        for (int i = 0; i < benchsupport::rounds(200, 20); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a benchmark samples over time
            if (const auto ms = route.takeLatencyMS()) {
                latency.add(*ms);
                quarter.add(*ms);
            }
            if (i % 25 == 24 && quarter.addedMS()) {
                if (lastQuarter) step = std::max(step, std::abs(*quarter.addedMS() - *lastQuarter));
                lastQuarter = quarter.addedMS();
                quarter = EQLatency();
            }
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The program's whole CPU while live: the route's sound thread, little else.
    state.counters["route_cpu_%"] = (cpu() - cpuBefore) * 100 / wall;
    state.counters["added_ms"] = latency.addedMS().value_or(-1);
    state.counters["buffer_ms"] = EQLatency::bufferMS(route.bufferFrames(), route.sampleRate());
    state.counters["step_ms"] = step;
    route.destroy();
}
BENCHMARK_CAPTURE(BM_EQRoute_AddedLatency, PulseAudio, testsupport::SoundServer::pulseaudio)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EQRoute_AddedLatency, PipeWire, testsupport::SoundServer::pipewire)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace bench_eqbackend
