// libFuzzer target for /proc/<pid>/stat lines: any line gives a parent of at least 2 or none.
// fuzz-libs: platform_socket
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzTarget.h"
#include "platform/socket/UnixSocket.h"

namespace proc_stat_fuzz {

VANTOR_FUZZ_TARGET(proc_stat_fuzz) {
    const auto parent = platform::UnixSocket::parentPIDFromStat(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parent && *parent < 2) __builtin_trap();
    return 0;
}

}  // namespace proc_stat_fuzz
