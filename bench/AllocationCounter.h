// Counts heap allocations through a replaced global operator new, so a benchmark
// can report "allocs" per iteration for paths that must not allocate.
// Include from exactly one file of a benchmark program (the operators are defined here).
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

// Kept out of line: inlined into callers, GCC takes malloc/free here for a
// mismatched new/delete pair.
[[gnu::noinline]] void* operator new(std::size_t n) {
    benchsupport::allocations.fetch_add(1, std::memory_order_relaxed);
    ++benchsupport::threadAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) {
    benchsupport::allocations.fetch_add(1, std::memory_order_relaxed);
    ++benchsupport::threadAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
