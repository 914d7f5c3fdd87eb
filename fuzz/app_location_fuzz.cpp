// libFuzzer target for judging where the running copy lives: never a crash on any bytes; the
// standardized path has no "." component, no doubled separator and no trailing separator.
// fuzz-libs: tolvin_core_FirstRun
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/FirstRun/FirstRun.h"

namespace app_location_fuzz {

VANTOR_FUZZ_TARGET(app_location_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\n');
    const std::string path = text.substr(0, split);
    const std::string home = split == std::string::npos ? "/home/u" : text.substr(split + 1);
    const auto where = tolvin::AppLocations::classify(path, home);
    fuzzinput::check(where == tolvin::AppLocation::installed || where == tolvin::AppLocation::elsewhere ||
                     where == tolvin::AppLocation::translocated || where == tolvin::AppLocation::development);
    const auto s = tolvin::AppLocations::standardizedPath(path, home);
    fuzzinput::check(s.find("//") == std::string::npos && s.find("/./") == std::string::npos);
    fuzzinput::check(s.size() <= 1 || s.back() != '/');
    return 0;
}

}  // namespace app_location_fuzz
