// BlueZ's devices from python3-dbusmock's bluez5 template on a private system bus.
#include <gtest/gtest.h>

#include "platform/bluetooth/BluetoothDevices.h"
#include "platform/runtime/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"

namespace bluez_test {

namespace {

// Runs the main loop until the condition holds or the time is up, and returns which it was.
// Without a running loop the observer's news would not be handled.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

}  // namespace

TEST(BluezDevices, FollowsDevicesTheirBatteryAndTheDaemon) {
    if (!testsupport::onPath("gdbus") || !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"))
        GTEST_SKIP() << "gdbus or python3-dbusmock is not installed";
    // BlueZ lives on the system bus, so the private one is of that kind; the mock and the code
    // under test get the same address.
    testsupport::PrivateSessionBus bus(testsupport::PrivateSessionBus::Kind::system);
    ASSERT_TRUE(bus.ok());
    testsupport::DbusMock bluez(bus.address(), "bluez5", "org.bluez");
    ASSERT_TRUE(bluez.ok());
    auto devices = platform::BluetoothDevices::bluez(bus.address());
    ASSERT_TRUE(devices);
    int changes = 0;
    auto token = devices->observe([&] { ++changes; });

    ASSERT_EQ(bluez.call("/", "org.bluez.Mock.AddAdapter", {"hci0", "computer"}), 0);
    ASSERT_EQ(bluez.call("/", "org.bluez.Mock.AddDevice", {"hci0", "11:22:33:44:55:66", "Studio Cans"}), 0);
    ASSERT_TRUE(waitFor([&] { return devices->devices().size() == 1; }));
    auto d = devices->devices()[0];
    EXPECT_EQ(d.address, "11:22:33:44:55:66");
    EXPECT_EQ(d.name, "Studio Cans");
    EXPECT_FALSE(d.connected);
    // The device has no Battery1 interface yet, so its charge is absent and not 0.
    EXPECT_FALSE(d.battery);

    // The object path carries the address with underscores for colons: 11:22 becomes 11_22.
    const std::string path = "/org/bluez/hci0/dev_11_22_33_44_55_66";
    ASSERT_EQ(bluez.call("/", "org.bluez.Mock.ConnectDevice", {"hci0", "11:22:33:44:55:66"}), 0);
    // The property is put on the object first and announced by the signal after it, so 70 is found
    // both in the object and in the message.
    ASSERT_EQ(bluez.call(path, "org.freedesktop.DBus.Mock.AddProperties", {"org.bluez.Battery1", "{'Percentage': <byte 70>}"}), 0);
    ASSERT_EQ(bluez.call("/", "org.freedesktop.DBus.Mock.EmitSignal",
                         {"org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "oa{sa{sv}}",
                          "[<objectpath '" + path + "'>, <{'org.bluez.Battery1': {'Percentage': <byte 70>}}>]"}),
              0);
    ASSERT_TRUE(waitFor([&] { return devices->devices()[0].battery == 70 && devices->devices()[0].connected; }));
    const auto list = devices->devices();
    // find returns a pointer into the list it is given, so the list is kept in a variable to
    // compare addresses.
    EXPECT_EQ(platform::BluetoothDevices::find(list, "11:22:33:44:55:66"), &list[0]);
    EXPECT_FALSE(platform::BluetoothDevices::find(devices->devices(), ""));

    ASSERT_EQ(bluez.call("/org/bluez/hci0", "org.bluez.Adapter1.RemoveDevice", {"objectpath '" + path + "'"}), 0);
    ASSERT_TRUE(waitFor([&] { return devices->devices().empty(); }));

    ASSERT_EQ(bluez.call("/", "org.bluez.Mock.AddDevice", {"hci0", "11:22:33:44:55:77", "Other"}), 0);
    ASSERT_TRUE(waitFor([&] { return devices->devices().size() == 1; }));
    bluez.stop();  // BlueZ goes away: no devices
    ASSERT_TRUE(waitFor([&] { return devices->devices().empty(); }));
    // A lower bound, because one step may bring more than one notice.
    EXPECT_GE(changes, 4);
}

// No socket exists at this address, and the result must be null, not an empty device list.
TEST(BluezDevices, NoBusGivesNothing) {
    testsupport::TempDir dir;
    EXPECT_FALSE(platform::BluetoothDevices::bluez("unix:path=" + (dir / "none").string()));
}

}  // namespace bluez_test
