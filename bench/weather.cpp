// The forecast's hot paths (decoding a whole answer, picking the current hour) and the
// gazetteer: its first lookup with the files loaded, later lookups, and the memory its index holds.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Weather/Forecast.h"
#include "platform/location/Gazetteer.h"

namespace bench_weather {

namespace {

using namespace tolvin;

// An answer of the service's shape: 60 hourly steps, then six-hourly ones, 90 in all, with the
// fields the decoder skips (as in tests/core/Weather/fixtures/compact_oslo.json).
std::string recordedAnswer() {
    // Steps are joined into one string, with a comma before each one but the first, then set
    // inside the feature's `timeseries` array. Each step's time is the start plus its own offset,
    // so times strictly rise.
    std::string steps;
    const platform::Date start = *platform::Date::fromISO8601("2024-05-21T10:00:00Z");
    for (int i = 0; i < 90; ++i) {
        // Step 59 is at 59 h and step 60 at 60 h, so the switch leaves no gap; step 61 is at 66 h
        // and the last, 89, at 60 + 29 * 6 = 234 h, which is 04:00 on 31 May.
        const double hours = i < 60 ? i : 60 + (i - 60) * 6;
        const std::string time = *(start + hours * 3600).iso8601String();
        const std::string t = std::to_string(12 + (i % 7) * 0.5);
        std::string data = R"({"instant":{"details":{"air_pressure_at_sea_level":1013.4,"air_temperature":)" + t +
                           R"(,"cloud_area_fraction":52.3,"relative_humidity":81.2,"wind_from_direction":200.1,"wind_speed":3.4}})";
        // The summaries thin out as the steps go on: 0 to 59 carry all three spans, 60 to 88 lack
        // the one-hour span, and 89 has only its instant values.
        if (i < 89) data += R"(,"next_12_hours":{"summary":{"symbol_code":"partlycloudy_day"},"details":{}})";
        if (i < 60) data += R"(,"next_1_hours":{"summary":{"symbol_code":"lightrain"},"details":{"precipitation_amount":0.3}})";
        if (i < 89) data += R"(,"next_6_hours":{"summary":{"symbol_code":"rain"},"details":{"precipitation_amount":1.2}})";
        // `data` is still open here: the closing braces end it and then the step.
        steps += (i ? "," : "") + std::string(R"({"time":")") + time + R"(","data":)" + data + "}}";
    }
    return R"({"type":"Feature","geometry":{"type":"Point","coordinates":[10.75,59.91,19]},"properties":{"meta":{"updated_at":"2024-05-21T09:41:12Z","units":{"air_temperature":"celsius","precipitation_amount":"mm","wind_speed":"m/s"}},"timeseries":[)" +
           steps + "]}}";
}

void BM_DecodeAnswer(benchmark::State& state) {
    const std::string body = recordedAnswer();
    // Checked before the timed loop, so a body that decodes to another number of steps is reported
    // as an error and not timed.
    if (MetNoDecoder::decode(body).points.size() != 90) state.SkipWithError("the answer does not hold 90 steps");
    for (auto _ : state) {
        auto forecast = MetNoDecoder::decode(body);
        benchmark::DoNotOptimize(forecast);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeAnswer)->Unit(benchmark::kMicrosecond);

void BM_Pick(benchmark::State& state) {
    const auto points = MetNoDecoder::decode(recordedAnswer()).points;
    // Twenty minutes past step 30's time: 16:20 on 22 May, between two hourly steps and not on
    // either.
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
        // Overwritten on each pass, so the counters show the last load.
        bytes = g->memoryBytes();
        cities = g->count();
    }
    state.counters["index_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["cities"] = static_cast<double>(cities);
}
BENCHMARK(BM_GazetteerFirstLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GazetteerLookup(benchmark::State& state) {
    // Loaded before the loop, so the time is that of `find` alone, averaged over the four names
    // taken in turn.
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
        // Latitude first, the reverse of the answer's `coordinates`, which put longitude first for
        // the same point.
        auto city = g->nearest(59.91, 10.75, 20'000);
        benchmark::DoNotOptimize(city);
    }
}
BENCHMARK(BM_GazetteerNearest)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_weather
