/*
 * Tests a path against the user's Applications folder as it is on disk now; a path that cannot be
 * resolved is not allowed.
 */
#include "app/Update/InstallLocation.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/foundation/Paths.h"

namespace tolvin {

namespace InstallLocation {

bool allows(const std::filesystem::path& app, const std::filesystem::path& home) {
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(app, ec);
    if (ec) return false;
    const auto folder = std::filesystem::canonical(home / "Applications", ec);
    if (ec) return false;
    // The closing slash keeps siblings out: /home/u/ApplicationsOld/X.app does not begin with
    // /home/u/Applications/.
    const std::string path = resolved.string(), root = folder.string() + "/";
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".app") != 0) return false;
    // Replacing the bundle changes entries in its parent folder, so that folder's permission is
    // the one asked for.
    return ::access(resolved.parent_path().c_str(), W_OK) == 0;
}

bool allows(const std::filesystem::path& app) { return allows(app, platform::paths::home()); }

}  // namespace InstallLocation

}  // namespace tolvin
