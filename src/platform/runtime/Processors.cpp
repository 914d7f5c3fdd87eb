#include "platform/runtime/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

int availableProcessors() {
    // A mask big enough for any machine this runs on; CPU_COUNT_S counts only what it holds.
    constexpr int kMaxCPUs = 4096;
    cpu_set_t* set = CPU_ALLOC(kMaxCPUs);
    if (set) {
        const std::size_t size = CPU_ALLOC_SIZE(kMaxCPUs);
        CPU_ZERO_S(size, set);
        const int count = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0) return count;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

}  // namespace platform
