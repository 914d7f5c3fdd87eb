#pragma once
// The process's memory mappings as the kernel lists them in /proc/self/smaps: what lies where,
// from which file, and how much of it is resident or the process's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessMapping {
    std::uintptr_t begin = 0, end = 0;
    std::string perms, path;           // "r--p"; the file, or "[heap]" and the like, or empty
    std::size_t rss = 0, anonymous = 0;  // bytes
};

// Empty where the kernel does not say.
std::vector<ProcessMapping> processMappings();

}  // namespace platform
