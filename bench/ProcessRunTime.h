#pragma once
// What another process (the X server beside a benchmark) has run, from the scheduler's count.
#include <sys/types.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace bench {

// Nanoseconds every thread of process `pid` has run; 0 when it is gone.
inline double runNanoseconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ran = 0;
        if (in >> ran) total += ran;
    }
    return total;
}

}  // namespace bench
