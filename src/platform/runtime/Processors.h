#pragma once
// How many CPUs this process may run on: its affinity mask (taskset, cgroup cpusets), not the
// machine's count. Thread pools size themselves from it.
namespace platform {

// At least 1.
int availableProcessors();

}  // namespace platform
