// libFuzzer target for the desktop picture's printed gsettings value. Any input must read without
// a crash or sanitizer report, and a path that comes through must be absolute, hold no NUL and be
// already normal.
// fuzz-libs: platform_workspace
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/workspace/DesktopPicture.h"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto path = platform::parseDesktopPictureValue(input)) {
        const std::string s = path->string();
        check(!s.empty() && s.front() == '/');
        check(s.find('\0') == std::string::npos);
        check(*path == path->lexically_normal());
    }
    return 0;
}
