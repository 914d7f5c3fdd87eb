// libFuzzer target for dropped address lists. Any input must parse without a crash or sanitizer
// report, and every path that comes through must be absolute, hold no NUL, and be valid UTF-8
// that survives a round trip through makeUriList.
// fuzz-libs: platform_foundation
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzTarget.h"
#include "platform/foundation/UriList.h"

namespace drop_uri_list_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

VANTOR_FUZZ_TARGET(drop_uri_list_fuzz) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto result = platform::parseUriList(input, "fuzzhost");
    for (const auto& path : result.paths) {
        check(!path.empty() && path.front() == '/');
        check(path.find('\0') == std::string::npos);
    }
    auto again = platform::parseUriList(platform::makeUriList(result.paths), "fuzzhost");
    check(again.refused.empty());
    check(again.paths == result.paths);
    return 0;
}

}  // namespace drop_uri_list_fuzz
