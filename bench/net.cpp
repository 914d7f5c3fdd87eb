// Download throughput of the policed transport from the local HTTPS server, and how much
// memory a download holds: the peak resident size grows by about the streaming buffers,
// not by the body's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "app/Network/PolicedTransport.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"

namespace {

using namespace tolvin;

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Starts a new high-water mark of the resident size at the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void runDownload(benchmark::State& state, std::int64_t size) {
    testsupport::HttpsTestServer server({"api.allowed.test"});
    server.start();
    server.route("/archive.zip", testsupport::TestResponse::generated(static_cast<std::uint64_t>(size)));
    HostPolicy policy({"api.allowed.test"}, 10.0);
    auto transport = PolicedTransport::make(policy, "bench", 600.0, [&](platform::HTTPSessionConfiguration config) {
        return platform::HTTPSession::makeForTesting(std::move(config),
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
        platform::spawn([&]() -> platform::Task<void> {
            try {
                co_await transport->download(url, DownloadKind::archive, size, file);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            done = true;
        });
        platform::RunLoop::main().runUntil([&] { return done; }, 300.0);
        if (!done || failure) {
            state.SkipWithError(failure ? failure->c_str() : "download did not finish");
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

// From cancelling a task whose request hangs on a stalled server to the task's end on the
// main loop (the transfer is torn down on the way).
void BM_CancelStalledRequest(benchmark::State& state) {
    testsupport::HttpsTestServer server({"api.allowed.test"});
    server.start();
    auto stalled = testsupport::TestResponse::generated(1000);
    stalled.stall = testsupport::TestResponse::Stall::afterHeaders;
    server.route("/stall", stalled);
    HostPolicy policy({"api.allowed.test"}, 10.0);
    auto transport = PolicedTransport::make(policy, "bench", std::nullopt, [&](platform::HTTPSessionConfiguration config) {
        return platform::HTTPSession::makeForTesting(std::move(config),
                                                      {server.caCertificatePEM(), {"api.allowed.test"}, "127.0.0.1",
                                                       server.port()});
    });
    auto& loop = platform::RunLoop::main();
    for (auto _ : state) {
        bool done = false;
        auto handle = platform::spawn([&]() -> platform::Task<void> {
            HTTPCall call{*platform::URL::parse("https://api.allowed.test/stall"), "GET", std::nullopt, {}};
            try {
                co_await transport->send(std::move(call), DownloadKind::json);
            } catch (...) {
            }
            done = true;
        });
        loop.runUntil([&] { return server.stalledConnections() > 0; }, 10.0);
        const auto start = std::chrono::steady_clock::now();
        handle.cancel();
        loop.runUntil([&] { return done; }, 10.0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!done) {
            state.SkipWithError("the cancelled task did not end");
            break;
        }
        loop.runUntil([&] { return server.stalledConnections() == 0; }, 10.0);
    }
}
BENCHMARK(BM_CancelStalledRequest)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);

}  // namespace
