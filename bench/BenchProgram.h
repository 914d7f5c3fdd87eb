#pragma once
// Every benchmark file is compiled into one program, vantor_bench, which the build links as
// bench_<file> for each file. A benchmark registers only in the program named after its own
// file, so bench_lyrics runs what bench/lyrics.cpp holds, and nothing else, as when each file was
// a program of its own. The build puts this header in front of every file of the program; it
// replaces the library's registering macros with ones that ask first.
#include <benchmark/benchmark.h>

namespace benchsupport {

// Whether the running program is the one of `file` (a __FILE__): bench_<its name without .cpp>.
bool runs(const char* file);
// Registers `benchmark` when the program runs `file`; otherwise keeps it unregistered (its
// settings may still be chained onto it) until the program ends.
::benchmark::internal::Benchmark* enlist(const char* file, ::benchmark::internal::Benchmark* benchmark);

}  // namespace benchsupport

#undef BENCHMARK
#define BENCHMARK(...)                                                                         \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) = ::benchsupport::enlist(                           \
        __FILE__, new ::benchmark::internal::FunctionBenchmark(#__VA_ARGS__, &__VA_ARGS__))

#undef BENCHMARK_CAPTURE
#define BENCHMARK_CAPTURE(func, test_case_name, ...)                                             \
    BENCHMARK_PRIVATE_DECLARE(func) = ::benchsupport::enlist(                                    \
        __FILE__, new ::benchmark::internal::FunctionBenchmark(                                  \
                      #func "/" #test_case_name, [](::benchmark::State& st) { func(st, __VA_ARGS__); }))

// The library's other registering forms would register in every program: not taken here.
#define VANTOR_BENCH_UNSUPPORTED(...) \
    static_assert(false, "register with BENCHMARK or BENCHMARK_CAPTURE (bench/BenchProgram.h)")
#undef BENCHMARK_TEMPLATE
#define BENCHMARK_TEMPLATE VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_TEMPLATE1
#define BENCHMARK_TEMPLATE1 VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_TEMPLATE2
#define BENCHMARK_TEMPLATE2 VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_F
#define BENCHMARK_F VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_REGISTER_F
#define BENCHMARK_REGISTER_F VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_TEMPLATE_F
#define BENCHMARK_TEMPLATE_F VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_TEMPLATE1_F
#define BENCHMARK_TEMPLATE1_F VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_TEMPLATE2_F
#define BENCHMARK_TEMPLATE2_F VANTOR_BENCH_UNSUPPORTED
#undef BENCHMARK_MAIN
#define BENCHMARK_MAIN VANTOR_BENCH_UNSUPPORTED
