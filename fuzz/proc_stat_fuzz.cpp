// libFuzzer target for /proc/<pid>/stat lines: any line gives a parent of at least 2 or none.
// fuzz-libs: tolvin_core_Browser
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Browser/BrowserSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parent = tolvin::BrowserSocket::parentPIDFromStat(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parent && *parent < 2) __builtin_trap();
    return 0;
}
