/*
 * Holds the one atomic source pointer, null until something stores one.
 */
#include "platform/gpu/Faults.h"

namespace platform::gpu {
std::atomic<FaultSource*> FaultSeam::source_{nullptr};
}  // namespace platform::gpu
