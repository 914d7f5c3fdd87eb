// One settings search over the whole standard catalogue, as the search field runs it on every
// keystroke: a short prefix, a two-word query, a typo, and a word only help texts hold.
#include <benchmark/benchmark.h>

#include "core/Settings/SettingsSearch.h"

using namespace tolvin;

namespace {

void searchQuery(benchmark::State& state, const char* query) {
    const auto& index = SettingsSearchIndex::standard();  // built (and folded) once, outside the loop
    for (auto _ : state) benchmark::DoNotOptimize(index.search(query, 12));
}

}  // namespace

BENCHMARK_CAPTURE(searchQuery, prefix, "eq")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, twoWords, "Lock screen")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, typo, "tempreature")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, helpOnly, "norway")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, accented, "Équaliseur de son")->Unit(benchmark::kMicrosecond);
