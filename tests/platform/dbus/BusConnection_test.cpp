// Connections to private buses that come and go within one process.
#include <gtest/gtest.h>

#include "platform/dbus/BusConnection.h"
#include "platform/runtime/RunLoop.h"
#include "support/PrivateSessionBus.h"

namespace bus_connection_test {

using platform::RunLoop;
using platform::dbus::BusConnection;

// sd-bus closes a connection's socket when its bus goes away; a new connection then gets the
// same descriptor number. The old connection, dropped later, must not take the new one's
// socket out of the run loop.
TEST(BusConnection, AConnectionWhoseBusEndedLeavesTheNextOneOnItsSocketNumberListening) {
    testsupport::PrivateSessionBus first, second;
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    auto old = BusConnection::open(BusConnection::Kind::session, first.address());
    ASSERT_TRUE(old);
    bool answered = false;
    auto hello = old->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                           [&](sd_bus_message*) { answered = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }, 30));
    const int number = sd_bus_get_fd(old->bus());

    first.stop();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sd_bus_get_fd(old->bus()) < 0; }, 30)) << "the hang-up was seen";

    auto next = BusConnection::open(BusConnection::Kind::session, second.address());
    ASSERT_TRUE(next);
    ASSERT_EQ(sd_bus_get_fd(next->bus()), number) << "the new socket takes the freed number";
    int heard = 0;
    auto slot = next->match("type='signal',interface='org.vantor.Test',member='Ping'", [&](sd_bus_message*) { ++heard; });
    old.reset();
    ASSERT_GE(sd_bus_emit_signal(next->bus(), "/", "org.vantor.Test", "Ping", nullptr), 0);
    next->pump();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return heard == 1; }, 30));
}

}  // namespace bus_connection_test
