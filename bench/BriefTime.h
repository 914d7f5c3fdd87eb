#pragma once
// A benchmark's own minimum time, which outranks --benchmark_min_time: in a brief run
// (scripts/bench --brief sets VANTOR_BENCH_BRIEF) it is as short as the rest, so CI only checks
// that the benchmark runs. The same for the rounds a benchmark runs around its timed loop.
#include <cstdlib>

namespace benchsupport {

inline bool brief() {
    const char* brief = std::getenv("VANTOR_BENCH_BRIEF");
    return brief && *brief == '1';
}

inline double minTime(double seconds) { return brief() ? 0.01 : seconds; }

// A count of frames or rounds a benchmark runs outside its timed loop (warming, a long scroll):
// the whole count in a full run, a few in a brief one, which only checks that the code runs.
inline int rounds(int full, int inBrief) { return brief() ? inBrief : full; }

}  // namespace benchsupport
