#pragma once
// A benchmark's own minimum time, which outranks --benchmark_min_time: in a brief run
// (scripts/bench --brief sets VANTOR_BENCH_BRIEF) it is as short as the rest, so CI only checks
// that the benchmark runs.
#include <cstdlib>

namespace benchsupport {

inline double minTime(double seconds) {
    const char* brief = std::getenv("VANTOR_BENCH_BRIEF");
    return brief && *brief == '1' ? 0.01 : seconds;
}

}  // namespace benchsupport
