// Precompiled for the benchmark programs.
#pragma once
#include "common.h"

#include <benchmark/benchmark.h>
