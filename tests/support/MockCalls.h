#pragma once
// The method calls a python3-dbusmock service takes, in order, as the mock announces them
// ("<object path> <Member>"), heard on a connection of our own. Header-only: the support
// library does not link the platform.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbus/BusConnection.h"
#include "platform/runtime/RunLoop.h"

namespace testsupport {

class MockCalls {
public:
    using Kind = platform::dbus::BusConnection::Kind;
    MockCalls(Kind kind, const std::string& address) {
        connection_ = platform::dbus::BusConnection::open(kind, address);
        if (!connection_) return;
        slot_ = connection_->match("type='signal',interface='org.freedesktop.DBus.Mock',member='MethodCalled'",
                                   [this](sd_bus_message* m) {
                                       const char* name = nullptr;
                                       if (sd_bus_message_read(m, "s", &name) >= 0 && name)
                                           calls_.push_back(sd_bus_message_get_path(m) + std::string(" ") + name);
                                   });
        // The match is asked for asynchronously; the bus has it once it answers a later call on
        // this connection. Before that, announcements would be missed.
        bool answered = false;
        auto ping = connection_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                      nullptr, [&](sd_bus_message*) { answered = true; });
        ready_ = slot_ && ping && platform::RunLoop::main().runUntil([&] { return answered; }, 30);
    }
    MockCalls(const MockCalls&) = delete;
    MockCalls& operator=(const MockCalls&) = delete;

    bool ok() const { return ready_; }
    bool saw(const std::string& call) const { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); }
    // Any object's call of `member`.
    bool sawMember(const std::string& member) const {
        return std::any_of(calls_.begin(), calls_.end(), [&](const std::string& c) {
            return c.size() > member.size() && c.compare(c.size() - member.size() - 1, std::string::npos, " " + member) == 0;
        });
    }
    const std::vector<std::string>& all() const { return calls_; }

private:
    std::shared_ptr<platform::dbus::BusConnection> connection_;
    platform::dbus::SlotPtr slot_;
    std::vector<std::string> calls_;
    bool ready_ = false;
};

}  // namespace testsupport
