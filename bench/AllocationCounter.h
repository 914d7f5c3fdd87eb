// Counts heap allocations through a replaced global operator new (AllocationCounter.cpp, in the
// benchmark program once), so a benchmark can report "allocs" per iteration for paths that must
// not allocate.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchsupport {
inline std::atomic<std::uint64_t> allocations{0};
inline std::uint64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }
// The calling thread's own, for work that other threads (a GPU queue, a driver) overlap.
inline thread_local std::uint64_t threadAllocations = 0;
inline std::uint64_t threadAllocationCount() { return threadAllocations; }
}  // namespace benchsupport
