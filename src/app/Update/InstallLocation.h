#pragma once
// Whether the running copy may be replaced by an update: asked of the disk (links resolved, the
// folder's write permission), so it lives with the updater rather than with its values.
#include <filesystem>

namespace tolvin {

// Whether the application at this path may be updated in place: once links are resolved, an
// ".app" inside the resolved ~/Applications whose folder the user may write.
namespace InstallLocation {
bool allows(const std::filesystem::path& app);
// The same against a given home folder (tests).
bool allows(const std::filesystem::path& app, const std::filesystem::path& home);
}  // namespace InstallLocation

}  // namespace tolvin
