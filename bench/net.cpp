// Download throughput of the policed transport from the local HTTPS server, and how much
// memory a download holds: the peak resident size grows by about the streaming buffers,
// not by the body's size.
#include <benchmark/benchmark.h>

#include "ResidentMemory.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Network/PolicedTransport.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"
#include "support/HTTPTestSessions.h"

namespace bench_net {

namespace {

using namespace tolvin;

using bench::resetPeak;
using bench::statusKiB;

void runDownload(benchmark::State& state, std::int64_t size) {
    testsupport::HttpsTestServer server({"api.allowed.test"});
    server.start();
    server.route("/archive.zip", testsupport::TestResponse::generated(static_cast<std::uint64_t>(size)));
    HostPolicy policy({"api.allowed.test"}, 10.0);
    auto transport = PolicedTransport::make(policy, "bench", 600.0, [&](platform::HTTPSessionConfiguration config) {
        return platform::HTTPTestSessions::make(std::move(config),
                                                      {server.caCertificatePEM(), {"api.allowed.test"}, "127.0.0.1",
                                                       server.port()});
    });
    testsupport::TempDir dir;
    auto file = dir / "archive.zip";
    auto url = *platform::URL::parse("https://api.allowed.test/archive.zip");

    long worstDeltaKiB = 0;
    for (auto _ : state) {
        resetPeak();
        const long before = statusKiB("VmRSS:");
        std::optional<std::string> failure;
        bool done = false;
        auto handle = platform::spawn([&]() -> platform::Task<void> {
            try {
                co_await transport->download(url, DownloadKind::archive, size, file);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            done = true;
        });
        // Loopback moves this in a fraction of a second; the bound ends a wedged run within
        // seconds. The task refers to this frame, so it is ended before leaving.
        if (!platform::RunLoop::main().runUntil([&] { return done; }, 5.0)) {
            handle.cancel();
            platform::RunLoop::main().runUntil([&] { return done; }, 2.0);
            state.SkipWithError("download did not finish");
            break;
        }
        if (failure) {
            state.SkipWithError(failure->c_str());
            break;
        }
        worstDeltaKiB = std::max(worstDeltaKiB, statusKiB("VmHWM:") - before);
        std::filesystem::remove(file);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_delta_MiB"] = static_cast<double>(worstDeltaKiB) / 1024.0;
    state.counters["body_MiB"] = static_cast<double>(size) / (1 << 20);
}

void BM_Download300MiB(benchmark::State& state) { runDownload(state, 300LL << 20); }
BENCHMARK(BM_Download300MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the main loop until `condition` holds or `seconds` of real time pass. The server's
// counters change on its own threads and nothing posts to the loop when they do, so one long
// runUntil would sleep through the change until its time-out: the loop runs in 1 ms slices and
// the condition is read between them.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    auto& loop = platform::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        loop.runUntil(condition, 0.0005);
    }
    return true;
}

// From cancelling a task whose request hangs on a stalled server to the task's end on the
// main loop. `teardown_ms` is from the cancel to the server seeing the client leave (1 ms
// resolution): the transfer itself ends, not only the task. Every wait is bounded, so a fault
// ends the run with an error within seconds.
void BM_CancelStalledRequest(benchmark::State& state) {
    testsupport::HttpsTestServer server({"api.allowed.test"});
    server.start();
    auto stalled = testsupport::TestResponse::generated(1000);
    stalled.stall = testsupport::TestResponse::Stall::afterHeaders;
    server.route("/stall", stalled);
    HostPolicy policy({"api.allowed.test"}, 10.0);
    auto transport = PolicedTransport::make(policy, "bench", std::nullopt, [&](platform::HTTPSessionConfiguration config) {
        return platform::HTTPTestSessions::make(std::move(config),
                                                      {server.caCertificatePEM(), {"api.allowed.test"}, "127.0.0.1",
                                                       server.port()});
    });
    constexpr double kWait = 2.0;  // seconds; each step takes milliseconds when all is well
    double teardownSeconds = 0;
    for (auto _ : state) {
        // Held by the task too, so a task left behind by a failed run touches nothing of this frame.
        auto done = std::make_shared<bool>(false);
        auto handle = platform::spawn([done, transport]() -> platform::Task<void> {
            HTTPCall call{*platform::URL::parse("https://api.allowed.test/stall"), "GET", std::nullopt, {}};
            try {
                co_await transport->send(std::move(call), DownloadKind::json);
            } catch (...) {
            }
            *done = true;
        });
        const char* failure = nullptr;
        if (!waitFor([&] { return server.stalledConnections() > 0; }, kWait)) failure = "the request never reached the stall";
        const auto start = std::chrono::steady_clock::now();
        handle.cancel();
        // The cancel posts the task's wake-up, so this wait ends on that post, not on a slice.
        platform::RunLoop::main().runUntil([&] { return *done; }, kWait);
        const auto ended = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(ended - start).count());
        if (!failure && !*done) failure = "the cancelled task did not end";
        if (!failure && !waitFor([&] { return server.stalledConnections() == 0; }, kWait))
            failure = "the cancelled transfer kept its connection";
        teardownSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failure) {
            state.SkipWithError(failure);
            break;
        }
    }
    if (state.iterations() > 0)
        state.counters["teardown_ms"] = 1000.0 * teardownSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CancelStalledRequest)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);

}  // namespace

}  // namespace bench_net
