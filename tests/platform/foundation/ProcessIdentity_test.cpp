// One identity names the process everywhere it is named: a process that sets another (the
// browser host, a second product) sees its logs, defaults, runtime folders and instance socket
// follow, and one that never sets it reads the application's.
#include <gtest/gtest.h>

#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessIdentity.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

namespace processidentity_test {

using platform::ProcessIdentity;

TEST(ProcessIdentity, UnsetItIsTheApplicationsAndEveryNamerFollowsWhatMainSets) {
    EXPECT_EQ(ProcessIdentity::current().name, "Vantor");
    EXPECT_EQ(ProcessIdentity::current().identifier, "app.vantor.mac");
    EXPECT_EQ(ProcessIdentity::current().folderName(), "vantor");

    testsupport::TempXDG xdg;
    const ProcessIdentity before = ProcessIdentity::current();
    ProcessIdentity::set({"Other Tool", "org.example.other"});
    EXPECT_EQ(ProcessIdentity::current().folderName(), "other tool");
    EXPECT_EQ(platform::Logger("cat").subsystem(), "org.example.other");
    EXPECT_EQ(platform::UserDefaults::ephemeral()->domain(), "org.example.other");
    EXPECT_EQ(platform::UserDefaults::defaultDirectory(), xdg.config() / "other tool");
    EXPECT_EQ(platform::paths::appRuntimeDirectory(), xdg.runtime() / "other tool");
    ProcessIdentity::set(before);
    EXPECT_EQ(platform::Logger("cat").subsystem(), "app.vantor.mac");
    EXPECT_EQ(platform::paths::appRuntimeDirectory(), xdg.runtime() / "vantor");
}

}  // namespace processidentity_test
