// libFuzzer target for the desktop picture's printed gsettings value. Any input must read without
// a crash or sanitizer report, and a path that comes through must be absolute, hold no NUL and be
// already normal.
// fuzz-libs: platform_workspace
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzTarget.h"
#include "platform/workspace/DesktopPicture.h"

namespace desktop_picture_value_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

VANTOR_FUZZ_TARGET(desktop_picture_value_fuzz) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto path = platform::parseDesktopPictureValue(input)) {
        const std::string s = path->string();
        check(!s.empty() && s.front() == '/');
        check(s.find('\0') == std::string::npos);
        check(*path == path->lexically_normal());
    }
    return 0;
}

}  // namespace desktop_picture_value_fuzz
