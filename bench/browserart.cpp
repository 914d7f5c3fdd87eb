// The guarded artwork fetch: the policy's check of a literal address, the memory an 8 MiB cover
// costs on its way in, and the browser settings section with five browsers at scale 2.
#include <benchmark/benchmark.h>

#include "ResidentMemory.h"

#include <fstream>

#include "app/Network/BrowserArtFetch.h"
#include "app/Settings/BrowserSettingsSection.h"
#include "core/Browser/BrowserArtPolicy.h"
#include "platform/graphics/TextCache.h"
#include "platform/runtime/CallbackAwaiter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/ui/ViewHost.h"
#include "support/HttpsTestServer.h"
#include "support/HTTPTestSessions.h"

namespace bench_browserart {

using namespace tolvin;

namespace {

// The resolver passed to the policy returns an empty list; the host in the URL is already an IP
// literal. Parsing sits inside the loop, so the reported time covers URL::parse as well as the
// check.
void BM_CheckLiteralURL(benchmark::State& state) {
    const BrowserArtPolicy policy([](const std::string&) { return std::vector<IPAddress>{}; });
    for (auto _ : state) {
        auto url = platform::URL::parse("https://93.184.216.34/covers/a.png");
        auto addresses = policy.check(BrowserArtPolicy::Target::of(*url));
        benchmark::DoNotOptimize(addresses);
    }
}
BENCHMARK(BM_CheckLiteralURL)->Unit(benchmark::kMicrosecond);

using bench::resetPeak;
using bench::statusKiB;

// An 8 MiB cover with and without a declared length (the body is kept until the next round).
void BM_Artwork8MiBPeakMemory(benchmark::State& state) {
    const bool declared = state.range(0) != 0;
    testsupport::HttpsTestServer server({"img.allowed.test"});
    server.start();
    // The body is exactly byteLimit bytes, and the size test further down fails any round that
    // delivers another length.
    auto body = testsupport::TestResponse::generated(
        BrowserArtPolicy::byteLimit,
        declared ? testsupport::TestResponse::Framing::contentLength : testsupport::TestResponse::Framing::chunked);
    body.headers.emplace_back("Content-Type", "image/png");
    server.route("/cover.png", body);
    // The address listed last is the one the policy's resolver returns below, while the server's
    // own port goes with 127.0.0.1. Keep the two copies of that address equal when changing
    // either.
    platform::HTTPTestRouting routing{server.caCertificatePEM(), {}, "127.0.0.1", server.port(), {"93.184.216.34"}};
    auto session = platform::HTTPTestSessions::make(net::browserArtConfiguration("bench"), routing);
    const BrowserArtPolicy policy([](const std::string&) { return std::vector<IPAddress>{*IPAddress::literal("93.184.216.34")}; });
    const auto url = *platform::URL::parse("https://img.allowed.test/cover.png");

    long worstDeltaKiB = 0;
    for (auto _ : state) {
        // Resetting first makes the later VmHWM reading cover this round alone. The baseline is
        // the resident size just before the fetch: 40000 KiB before and a peak of 52288 KiB count
        // as 12288 KiB, which the counter reports as 12 MiB.
        resetPeak();
        const long before = statusKiB("VmRSS:");
        // The task writes these three through references, so the round has to wait for done before
        // they leave scope. The body is released as the round ends, ahead of the next baseline.
        std::optional<platform::Data> got;
        std::optional<std::string> failure;
        bool done = false;
        // A std::exception is caught inside the task and turned into text, so done is set after
        // such a failure too and the wait below needn't run to its ten seconds.
        auto handle = platform::spawn([&]() -> platform::Task<void> {
            try {
                got = co_await platform::awaitCallback<platform::Data>(
                    [&](platform::CallbackAwaiter<platform::Data>::Deliver deliver) {
                        return net::startBrowserArtFetch(session, url, policy, std::move(deliver));
                    });
            } catch (const std::exception& e) {
                failure = e.what();
            }
            done = true;
        });
        // After ten seconds the task is cancelled and the loop turns for up to two more, giving
        // the task a chance to finish while the locals it refers to still exist.
        if (!platform::RunLoop::main().runUntil([&] { return done; }, 10.0)) {
            handle.cancel();
            platform::RunLoop::main().runUntil([&] { return done; }, 2.0);
            state.SkipWithError("fetch did not finish");
            break;
        }
        if (failure || !got || got->size() != std::size_t(BrowserArtPolicy::byteLimit)) {
            state.SkipWithError(failure ? failure->c_str() : "short body");
            break;
        }
        worstDeltaKiB = std::max(worstDeltaKiB, statusKiB("VmHWM:") - before);
    }
    state.counters["peak_rss_delta_MiB"] = static_cast<double>(worstDeltaKiB) / 1024.0;
}
// Arg(1) runs the declared length and Arg(0) the chunked body. Wall time is used because a fetch
// is partly waiting, which CPU time wouldn't show.
BENCHMARK(BM_Artwork8MiBPeakMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A settings source with fixed state: the observable getters hand out references to the members
// and the commands do nothing, so what the section shows changes only when a benchmark writes to a
// public observable.
class FiveBrowsers final : public BrowserSettingsSource {
public:
    FiveBrowsers() {
        std::vector<BrowserHome> homes;
        std::map<std::string, HostManifestHealth> health;
        // The result of homeWithID is dereferenced at once, so each id has to be one it knows.
        // Order counts too: readyHomes returns the first, chrome.
        for (const char* id : {"chrome", "chromium", "edge", "brave", "vivaldi"}) homes.push_back(*BrowserHomes::homeWithID(id));
        // Chromium and vivaldi get no entry, so the section also meets installed browsers that are
        // absent from the health map.
        health["chrome"] = HostManifestHealth::current();
        health["edge"] = HostManifestHealth::stale("not executable");
        health["brave"] = HostManifestHealth::elsewhere("/elsewhere");
        installed.set(homes);
        manifests.set(health);
    }
    platform::Observable<bool> enabled{true};
    platform::Observable<BrowserBridgeStatus> current{BrowserBridgeStatus::waiting()};
    platform::Observable<std::vector<BrowserHome>> installed;
    platform::Observable<std::map<std::string, HostManifestHealth>> manifests;
    // One observable answers both lastRefusal and setupFailure, so giving it a value would show up
    // in both.
    platform::Observable<std::optional<std::string>> none;
    const platform::Observable<bool>& isEnabled() const override { return enabled; }
    const platform::Observable<BrowserBridgeStatus>& status() const override { return current; }
    const platform::Observable<std::vector<BrowserHome>>& installedHomes() const override { return installed; }
    const platform::Observable<std::map<std::string, HostManifestHealth>>& manifestHealth() const override { return manifests; }
    const platform::Observable<std::optional<std::string>>& lastRefusal() const override { return none; }
    const platform::Observable<std::optional<std::string>>& setupFailure() const override { return none; }
    std::vector<BrowserHome> readyHomes() const override { return {installed.peek().front()}; }
    std::optional<std::filesystem::path> hostURL() const override { return std::filesystem::path("/h"); }
    std::optional<std::filesystem::path> extensionFolder() const override { return std::filesystem::path("/e"); }
    void setEnabled(bool) override {}
    void refreshHomes() override {}
    void setUpBrowsers() override {}
    void setUpHost(const BrowserHome&) override {}
    void unregisterHost(const BrowserHome&) override {}
};

// A fresh host each round: building, laying out and drawing the whole section.
void BM_SectionFiveBrowsersScale2(benchmark::State& state) {
    auto source = std::make_shared<FiveBrowsers>();
    for (auto _ : state) {
        platform::ui::ViewHost host([source] { return BrowserSettingsSection{source}.body(); }, {560, 760}, 2);
        auto image = host.render();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_SectionFiveBrowsersScale2)->Unit(benchmark::kMillisecond);

// The same with the process's store of shaped text emptied before each round: what a first
// build costs when no page has laid out these texts yet.
void BM_SectionFiveBrowsersScale2EmptyStore(benchmark::State& state) {
    auto source = std::make_shared<FiveBrowsers>();
    for (auto _ : state) {
        // Clearing is kept out of the timing, so the round is charged for shaping the texts again
        // but not for emptying the store.
        state.PauseTiming();
        platform::TextLayoutStore::shared().clear();
        state.ResumeTiming();
        platform::ui::ViewHost host([source] { return BrowserSettingsSection{source}.body(); }, {560, 760}, 2);
        auto image = host.render();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_SectionFiveBrowsersScale2EmptyStore)->Unit(benchmark::kMillisecond);

// Building and laying out the section (no drawing), fresh each round.
void BM_SectionFiveBrowsersLayout(benchmark::State& state) {
    auto source = std::make_shared<FiveBrowsers>();
    for (auto _ : state) {
        platform::ui::ViewHost host([source] { return BrowserSettingsSection{source}.body(); }, {560, 760}, 2);
        benchmark::DoNotOptimize(&host.layout());
    }
}
BENCHMARK(BM_SectionFiveBrowsersLayout)->Unit(benchmark::kMillisecond);

// A change of the source (a manifest turns ready and back): rebuild, layout and a full redraw of
// a host that is already up.
void BM_SectionFiveBrowsersChange(benchmark::State& state) {
    auto source = std::make_shared<FiveBrowsers>();
    platform::ui::ViewHost host([source] { return BrowserSettingsSection{source}.body(); }, {560, 760}, 2);
    // The first build and drawing happen before timing, so the rounds measure only what follows a
    // change.
    host.render();
    bool flip = false;
    for (auto _ : state) {
        auto health = source->manifests.peek();
        // Each round writes a value unlike the last: vivaldi goes from no entry to current, then
        // to missing, then to current again. Setting equal health twice would give a round no
        // change to measure.
        health["vivaldi"] = (flip = !flip) ? HostManifestHealth::current() : HostManifestHealth::missing();
        source->manifests.set(health);
        auto image = host.render();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_SectionFiveBrowsersChange)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_browserart
