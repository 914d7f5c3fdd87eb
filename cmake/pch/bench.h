// Precompiled for the benchmark programs: the common set, Google Benchmark and the platform
// layer's headers (platform.h), which most benchmarks include.
#pragma once
#include "common.h"

#include <benchmark/benchmark.h>

#include "platform.h"
