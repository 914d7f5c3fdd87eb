/*
 * Builds a temporary home with real folders and links, then checks which bundle paths count as
 * installed in its Applications folder. The answer depends on where a path resolves, on the .app
 * ending, on the bundle existing and on the permissions of the folder around it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/Update/InstallLocation.h"
#include "support/TempDir.h"

namespace tolvin::install_location_test {

TEST(InstallLocation, OnlyInsideTheResolvedApplicationsFolder) {
    testsupport::TempDir home;
    const auto apps = home.path() / "Applications";
    std::filesystem::create_directories(apps / "Vantor.app");
    std::filesystem::create_directories(apps / "Utilities/Vantor.app");
    std::filesystem::create_directories(home.path() / "Downloads/Vantor.app");
    std::filesystem::create_directories(apps / "Vantor.bundle");
    std::filesystem::create_symlink(home.path() / "Downloads/Vantor.app", apps / "Linked.app");
    std::filesystem::create_symlink(apps / "Vantor.app", home.path() / "Downloads/Shortcut.app");
    // The last row begins with the Applications path as text but leads to Downloads, so a plain
    // prefix comparison would accept it.
    struct Case {
        std::filesystem::path path;
        bool allowed;
    } cases[] = {
        {apps / "Vantor.app", true},
        {apps / "Utilities/Vantor.app", true},
        {home.path() / "Downloads/Shortcut.app", true},  // resolves into Applications
        {apps / "Linked.app", false},                    // resolves elsewhere
        {home.path() / "Downloads/Vantor.app", false},
        {apps / "Vantor.bundle", false},
        {apps / "Missing.app", false},
        {apps / "../Downloads/Vantor.app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InstallLocation::allows(c.path, home.path()), c.allowed);
    }
    // Root bypasses permission bits, so the read-only case would prove nothing there.
    if (::geteuid() != 0) {
        // Read and search stay, so the bundle can still be found; only the missing write
        // permission on its parent turns the earlier true into false.
        std::filesystem::permissions(apps / "Utilities", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(InstallLocation::allows(apps / "Utilities/Vantor.app", home.path()));
        // Write permission is needed again to delete the folder's contents.
        std::filesystem::permissions(apps / "Utilities", std::filesystem::perms::owner_all);
    }
}

}  // namespace tolvin::install_location_test
