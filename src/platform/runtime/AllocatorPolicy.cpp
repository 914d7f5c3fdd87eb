#include "platform/runtime/AllocatorPolicy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void fixAllocatorThresholds() {
#if defined(__GLIBC__)
    // Setting them at all stops the allocator from raising them. Blocks from 128 kB (its own
    // starting value) are mapped apart; an arena's free top goes past 4 MB: at its starting 128 kB
    // the drawing threads' arenas were trimmed and touched again about 150 times a second.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace platform
