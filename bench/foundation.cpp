// Hot paths of the foundation layer: defaults reads and writes (a slider writes on every
// movement), the domain file write, typed JSON round trips, URL parsing and real formatting.
#include <benchmark/benchmark.h>

#include "platform/foundation/JSON.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

namespace bench_foundation {

using namespace platform;

namespace {

// The kind of value follows i % 6 and the key's area i % 7; the index at the key's end keeps the
// keys distinct. With 100 keys, 17 each are booleans, integers, reals and strings, and 16 each are
// lists and data.
PlistDictionary sampleDomain(int keys) {
    PlistDictionary d;
    for (int i = 0; i < keys; ++i) {
        auto k = "area" + std::to_string(i % 7) + ".setting" + std::to_string(i);
        switch (i % 6) {
        case 0: d[k] = PlistValue(i % 2 == 0); break;
        case 1: d[k] = PlistValue(static_cast<std::int64_t>(i * 37)); break;
        case 2: d[k] = PlistValue(i * 0.125 + 0.01); break;
        case 3: d[k] = PlistValue("value number " + std::to_string(i)); break;
        case 4: d[k] = PlistValue::strings({"player", "lyrics", "weather", "calendar"}); break;
        case 5: d[k] = PlistValue(Data(64, static_cast<std::uint8_t>(i))); break;
        }
    }
    return d;
}

// The domain name must stay the one the benchmarks pass to setPersistentDomain(). Callers declare
// the TempDir before the defaults, so their pointer is released before the directory object is
// destroyed.
std::shared_ptr<UserDefaults> heldDefaults(const testsupport::TempDir& dir) {
    UserDefaults::Options o;
    o.domain = "bench.domain";
    o.directory = dir.path();
    o.writeDelay = 3600;  // only synchronize() writes
    return UserDefaults::make(o);
}

void BM_DefaultsSetDouble(benchmark::State& state) {
    testsupport::TempDir dir;
    auto d = heldDefaults(dir);
    double v = 0;
    // A new value each time, so no set repeats the one already stored.
    for (auto _ : state) d->set("slider", PlistValue(v += 0.001));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultsSetDouble);

void BM_DefaultsGetDouble(benchmark::State& state) {
    testsupport::TempDir dir;
    auto d = heldDefaults(dir);
    d->setPersistentDomain(sampleDomain(100), "bench.domain");
    // Set after the domain is filled, so that filling cannot drop it; the lookup then runs among
    // the 100 sample keys.
    d->set("hoverDelay", PlistValue(0.12));
    for (auto _ : state) benchmark::DoNotOptimize(d->doubleValue("hoverDelay"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultsGetDouble);

// One change plus the forced write of a 100-key domain: atomic replace with fsync.
void BM_DefaultsSynchronize(benchmark::State& state) {
    testsupport::TempDir dir;
    auto d = heldDefaults(dir);
    d->setPersistentDomain(sampleDomain(static_cast<int>(state.range(0))), "bench.domain");
    std::int64_t i = 0;
    for (auto _ : state) {
        // Moves the counter so that each synchronize() has a change to write.
        d->set("counter", PlistValue(++i));
        benchmark::DoNotOptimize(d->synchronize());
    }
}
BENCHMARK(BM_DefaultsSynchronize)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_TypedJSONRoundTrip(benchmark::State& state) {
    auto dict = sampleDomain(static_cast<int>(state.range(0)));
    json::WriteOptions o;
    o.sortedKeys = true;
    o.prettyPrinted = true;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::write(PlistValue::toTypedJSON(dict), o);
        // Counts the text once though it is both written and parsed, so the reported rate is of
        // JSON text through the whole round trip.
        bytes += text.size();
        // The result of parse() is dereferenced untested: its input is the text json::write() has
        // just made.
        auto back = PlistValue::dictionaryFromTypedJSON(*json::parse(text));
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TypedJSONRoundTrip)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_URLParse(benchmark::State& state) {
    for (auto _ : state) {
        auto u = URL::parse("https://lrclib.example/api/get?artist_name=Some%20Artist&track_name=Song&duration=233");
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(BM_URLParse);

void BM_FormatReal(benchmark::State& state) {
    double v = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(json::formatReal(v));
        // Steps by 1 + 1/1024, so each pass formats another value with a changing fraction: 0.1,
        // 1.1009765625, 2.101953125.
        v += 1.0009765625;
    }
}
BENCHMARK(BM_FormatReal);

}  // namespace

}  // namespace bench_foundation
