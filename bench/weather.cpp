// The forecast's hot paths (decoding a whole answer, picking the current hour) and the
// gazetteer: its first lookup with the files loaded, later lookups, and the memory its index holds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Weather/Forecast.h"
#include "platform/location/Gazetteer.h"

namespace {

using namespace tolvin;

std::string recordedAnswer() {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/core/Weather/fixtures/compact_oslo.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_DecodeAnswer(benchmark::State& state) {
    const std::string body = recordedAnswer();
    for (auto _ : state) {
        auto forecast = MetNoDecoder::decode(body);
        benchmark::DoNotOptimize(forecast);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeAnswer)->Unit(benchmark::kMicrosecond);

void BM_Pick(benchmark::State& state) {
    const auto points = MetNoDecoder::decode(recordedAnswer()).points;
    const platform::Date now = points[30].time + 1200;
    for (auto _ : state) {
        auto picked = SixHourPick::pick(points, now, 6);
        benchmark::DoNotOptimize(picked);
    }
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond);

// Loading included: each iteration reads and indexes the files, then finds one city.
void BM_GazetteerFirstLookup(benchmark::State& state) {
    std::size_t bytes = 0, cities = 0;
    for (auto _ : state) {
        auto g = platform::location::Gazetteer::load();
        auto city = g->find("münchen");
        benchmark::DoNotOptimize(city);
        bytes = g->memoryBytes();
        cities = g->count();
    }
    state.counters["index_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["cities"] = static_cast<double>(cities);
}
BENCHMARK(BM_GazetteerFirstLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GazetteerLookup(benchmark::State& state) {
    auto g = platform::location::Gazetteer::load();
    const char* typed[] = {"Portland, Oregon", "münchen", "Atlantis", "São Paulo"};
    std::size_t i = 0;
    for (auto _ : state) {
        auto city = g->find(typed[i++ % 4]);
        benchmark::DoNotOptimize(city);
    }
}
BENCHMARK(BM_GazetteerLookup)->Unit(benchmark::kMicrosecond);

void BM_GazetteerNearest(benchmark::State& state) {
    auto g = platform::location::Gazetteer::load();
    for (auto _ : state) {
        auto city = g->nearest(59.91, 10.75, 20'000);
        benchmark::DoNotOptimize(city);
    }
}
BENCHMARK(BM_GazetteerNearest)->Unit(benchmark::kMicrosecond);

}  // namespace
