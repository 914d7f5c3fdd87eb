// Run-loop hot paths: scheduling and firing timers, posting to the main loop (same thread and
// from another thread), a serial-queue hop and back, and task sleeps on virtual time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <thread>

#include "AllocationCounter.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/VirtualTime.h"

namespace bench_runtime {

using namespace platform;

// N one-shot timers at scattered dates (with tolerances), then one advance that fires them all.
static void BM_TimerScheduleAndFire(benchmark::State& state) {
    platform::VirtualTime vt;
    RunLoop& loop = RunLoop::main();
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> delay(0.001, 10.0);
    long fired = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            loop.addTimer(delay(rng), false, [&fired] { ++fired; }, {.tolerance = (i % 4) * 0.01});
        vt.advance(10.0);
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimerScheduleAndFire)->Arg(10)->Arg(100)->Arg(1000);

// A repeating timer firing N times: the per-fire cost of dispatch and rescheduling.
static void BM_RepeatingTimerDispatch(benchmark::State& state) {
    platform::VirtualTime vt;
    long fired = 0;
    auto t = RunLoop::main().addTimer(0.001, true, [&fired] { ++fired; });
    vt.advance(0.01);  // warm
    fired = 0;
    const auto a0 = benchsupport::threadAllocationCount();
    for (auto _ : state) vt.advance(1.0);  // 1000 fires
    const auto allocs = benchsupport::threadAllocationCount() - a0;
    t->invalidate();
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(fired);
    // The loop's own, a turn: its lists and the timer's next date (nothing once warm).
    state.counters["allocs_per_fire"] = fired ? double(allocs) / double(fired) : 0.0;
}
BENCHMARK(BM_RepeatingTimerDispatch);

// post() on the main thread and one drain.
static void BM_PostAndDrain(benchmark::State& state) {
    platform::VirtualTime vt;
    RunLoop& loop = RunLoop::main();
    const int n = static_cast<int>(state.range(0));
    long ran = 0;
    loop.post([&ran] { ++ran; });
    vt.runPending();  // warm
    const auto a0 = benchsupport::threadAllocationCount();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) loop.post([&ran] { ++ran; });
        vt.runPending();
    }
    const auto allocs = benchsupport::threadAllocationCount() - a0;
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["allocs_per_drain"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_PostAndDrain)->Arg(1)->Arg(100);

// Another thread posts N blocks; the main loop wakes (eventfd) and runs them.
static void BM_CrossThreadPost(benchmark::State& state) {
    RunLoop& loop = RunLoop::main();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> ran{0};
        std::thread poster([&] {
            for (int i = 0; i < n; ++i) loop.post([&ran] { ++ran; });
        });
        loop.runUntil([&] { return ran.load() == n; }, 30.0);
        poster.join();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CrossThreadPost)->Arg(1)->Arg(1000)->UseRealTime();

// Main loop -> serial queue -> back to the main loop: the latency of one hop and return.
static void BM_SerialQueueHop(benchmark::State& state) {
    SerialQueue queue("dev.tolvin.bench");
    RunLoop& loop = RunLoop::main();
    for (auto _ : state) {
        bool back = false;
        queue.async([&] { loop.post([&] { back = true; }); });
        loop.runUntil([&] { return back; }, 30.0);
    }
}
BENCHMARK(BM_SerialQueueHop)->UseRealTime();

// The same hop written as a task: co_await onQueue(...) and resume on the main loop.
static void BM_TaskOnQueueHop(benchmark::State& state) {
    SerialQueue queue("dev.tolvin.bench.task");
    RunLoop& loop = RunLoop::main();
    for (auto _ : state) {
        bool done = false;
        spawn([&]() -> Task<> {
            int v = co_await onQueue(queue, [] { return 1; });
            benchmark::DoNotOptimize(v);
            done = true;
        });
        loop.runUntil([&] { return done; }, 30.0);
    }
}
BENCHMARK(BM_TaskOnQueueHop)->UseRealTime();

// N tasks that each sleep once on virtual time.
static void BM_TaskSleeps(benchmark::State& state) {
    platform::VirtualTime vt;
    const int n = static_cast<int>(state.range(0));
    long woke = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            spawn([&woke, i]() -> Task<> {
                co_await sleepFor(0.001 * (i % 50));
                ++woke;
            });
        vt.advance(1.0);
    }
    benchmark::DoNotOptimize(woke);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TaskSleeps)->Arg(100);

}  // namespace bench_runtime
