#pragma once
// The C library's allocator raises its own thresholds once a large block is freed: later blocks
// below the new size come from a thread's arena, and the free room at the top of that arena (up to
// twice the size) is never given back, not even by malloc_trim, which trims only the main arena's
// top. After the lyrics stage built its atlases on the worker threads that left tens of MB
// resident for the life of the process. Fixed thresholds keep large blocks mapped apart (given
// back when freed) and let each arena's free top go past a few MB.
namespace platform {

// Call once, early in main, before the threads that allocate start. Does nothing off glibc.
void fixAllocatorThresholds();

}  // namespace platform
