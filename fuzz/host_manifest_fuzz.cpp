// libFuzzer target for the verdict on a browser's native-messaging manifest: any bytes give one
// verdict, and only a manifest naming the expected executable path can be current.
// fuzz-libs: tolvin_core_Browser
#include <cstddef>
#include <cstdint>

#include "FuzzTarget.h"
#include "core/Browser/BrowserHomes.h"

namespace host_manifest_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

VANTOR_FUZZ_TARGET(host_manifest_fuzz) {
    using namespace tolvin;
    const std::string expected = "/opt/Vantor.app/Contents/Helpers/VantorBrowserHost";
    const std::optional<platform::Data> bytes = platform::Data(data, data + size);
    const auto anyExecutable = [](const std::string&) { return true; };
    const auto none = [](const std::string&) { return false; };
    const auto verdict = HostManifestCheck::health(bytes, expected, anyExecutable);
    check(!std::holds_alternative<HostManifestHealth::Missing>(verdict.value));
    check(!verdict.summary().empty());
    if (auto* e = std::get_if<HostManifestHealth::Elsewhere>(&verdict.value)) check(!e->path.empty() && e->path.front() == '/' && e->path != expected);
    const auto strict = HostManifestCheck::health(bytes, expected, none);
    check(!strict.isCurrent() && !std::holds_alternative<HostManifestHealth::Elsewhere>(strict.value));
    return 0;
}

}  // namespace host_manifest_fuzz
