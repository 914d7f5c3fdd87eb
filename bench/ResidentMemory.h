#pragma once
// This process's resident memory from /proc/self/status, for peak-memory benchmarks.
#include <fstream>
#include <string>

namespace bench {

// A "Vm…:" field of /proc/self/status in KiB; -1 when absent.
inline long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Starts a new high-water mark (VmHWM) at the current resident size.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
