// The browser source's main-thread work: a tab's state message with 32 tabs open (decoded on the
// bridge's queue, then applied, chosen and published here), and the expiry pass with 256 tabs.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include "app/Browser/BrowserNowPlaying.h"
#include "core/Browser/BrowserTabs.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "support/TempDir.h"

namespace bench_browsertabs {

namespace {

using namespace tolvin;

// The JSON is assembled by hand and then decoded. The tab's number serves as its id and also ends
// its title, which keeps the titles distinct. std::to_string writes six decimals, so a position of
// 10 goes in as 10.000000.
BrowserMessage stateMessage(int tab, bool playing, double position) {
    return BrowserMessage::decode(R"({"v":1,"type":"state","tab":")" + std::to_string(tab) +
                                  R"(","url":"https://music.youtube.com/watch?v=dQw4w9WgXcQ","title":"Never Gonna Give You Up (Official Music Video) )" +
                                  std::to_string(tab) + R"(","artist":"Rick Astley - Topic","duration":213.04,"position":)" +
                                  std::to_string(position) + R"(,"playing":)" + (playing ? "true" : "false") + "}");
}

void BM_StateMessageWith32Tabs(benchmark::State& state) {
    testsupport::TempDir dir;
    ::mkdir((dir / "run").c_str(), 0700);
    auto features = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    features->setEnabled(FeatureCatalog::browserVideo, true);
    BrowserNowPlaying::Environment env;
    env.defaults = platform::UserDefaults::ephemeral();
    env.socketPath = [p = (dir / "run/b.sock").string()] { return std::optional(p); };
    env.bundleContents = std::optional<std::filesystem::path>();
    env.configHome = dir / "config";
    env.dataDirs = std::vector<std::filesystem::path>{};
    auto source = BrowserNowPlaying::make(features, env);
    int changes = 0;
    source->onChange = [&] { ++changes; };
    source->start();
    // The connection is announced before its messages, and the 1 here matches the 1 in each
    // received event.
    source->handle(BrowserBridge::Event::connected(1, std::nullopt));
    std::vector<BrowserBridge::Event> events;
    // Setup leaves only tab 0 playing, with all tabs at position 10. The events replayed later
    // have every fourth tab playing, eight of the 32, at positions 10 to 41, so the first cycle
    // brings new states and later cycles repeat them. Decoding happens here and stays out of the
    // timed loop.
    for (int tab = 0; tab < 32; ++tab) {
        source->handle(BrowserBridge::Event::received(1, stateMessage(tab, tab == 0, 10)));
        events.push_back(BrowserBridge::Event::received(1, stateMessage(tab, tab % 4 == 0, 10 + tab)));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        source->handle(events[i]);  // the shown tab and others, as they report
        i = (i + 1) % events.size();
    }
    benchmark::DoNotOptimize(changes);
    source->stop();
}
BENCHMARK(BM_StateMessageWith32Tabs)->Unit(benchmark::kMicrosecond);

void BM_CurrentAndExpireWith256Tabs(benchmark::State& state) {
    BrowserTabs tabs;
    const auto t0 = platform::Date::fromSeconds1970(1'800'000'000);
    // Tabs are spread over connections 1 to 8, 32 on each, with half of them playing. Their times
    // run from t0 to t0 + 2.55, so at t0 + 3 the oldest report is three seconds old and the newest
    // 0.45.
    for (int tab = 0; tab < 256; ++tab)
        tabs.apply(stateMessage(tab, tab % 2 == 0, 5), 1 + tab % 8, std::nullopt, t0 + tab * 0.01);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tabs.current(t0 + 3));
        benchmark::DoNotOptimize(tabs.expire(t0 + 3));  // nothing goes: the table stays as it is
    }
}
BENCHMARK(BM_CurrentAndExpireWith256Tabs)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_browsertabs
