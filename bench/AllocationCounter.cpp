// The benchmark program's global operator new and delete, counting each allocation
// (AllocationCounter.h).
#include "AllocationCounter.h"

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
