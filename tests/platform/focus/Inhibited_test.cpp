// The notification server's Inhibited property, from python3-dbusmock's notification daemon.
#include <gtest/gtest.h>

#include "platform/focus/DoNotDisturb.h"
#include "platform/runtime/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"

namespace inhibited_test {

// Follows the property through its whole life on one connection: missing, added and turned on
// while we listen, then gone with the server.
TEST(NotificationInhibition, AbsentUntilTheServerOffersItThenFollowed) {
    if (!testsupport::onPath("gdbus") || !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"))
        GTEST_SKIP() << "gdbus or python3-dbusmock is not installed";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::DbusMock server(bus.address(), "notification_daemon", "org.freedesktop.Notifications");
    ASSERT_TRUE(server.ok());
    auto inhibition = platform::NotificationInhibition::session(bus.address());
    ASSERT_TRUE(inhibition);
    // Absence sends no event to wait for, so the loop runs for a fixed time in which a wrong value
    // could turn up.
    platform::RunLoop::main().runFor(0.3);
    EXPECT_FALSE(inhibition->inhibited());  // this server has no such property

    const std::string path = "/org/freedesktop/Notifications";
    ASSERT_EQ(server.call(path, "org.freedesktop.DBus.Mock.AddProperties", {"org.freedesktop.Notifications", "{'Inhibited': <false>}"}), 0);
    // AddProperties only gives the mock the property, whereas UpdateProperties changes it and
    // sends PropertiesChanged, the signal a listener can follow.
    ASSERT_EQ(server.call(path, "org.freedesktop.DBus.Mock.UpdateProperties", {"org.freedesktop.Notifications", "{'Inhibited': <true>}"}), 0);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return inhibition->inhibited() == true; }, 10));

    server.stop();
    // The last value was true, so it must be dropped when the server leaves; otherwise
    // notifications would seem inhibited for good.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !inhibition->inhibited(); }, 10));
}

}  // namespace inhibited_test
