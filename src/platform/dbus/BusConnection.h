#pragma once
// A D-Bus connection driven by the main loop, and the owner of one well-known name on it.
//
// Signals are taken only from the name's current owner: ServiceOwner follows the owner's unique
// name (GetNameOwner, then NameOwnerChanged) and `isFromOwner` compares a message's sender with
// it. Every callback given here is held by a slot that its holder owns; dropping the holder drops
// the slot, so nothing calls back into an object that is gone.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/mpris/Bus.h"
#include "platform/mpris/BusValue.h"
#include "platform/runtime/RunLoop.h"

namespace platform::dbus {

using mpris::BusDictionary;
using mpris::BusValue;
using mpris::MessagePtr;
using mpris::SlotPtr;

class BusConnection : public std::enable_shared_from_this<BusConnection> {
public:
    enum class Kind { system, session };
    // The bus at `address`, or the environment's bus of that kind (DBUS_SYSTEM_BUS_ADDRESS, else
    // the system socket; the session bus as the MPRIS layer finds it). Null when it cannot be
    // reached.
    static std::shared_ptr<BusConnection> open(Kind kind, const std::optional<std::string>& address = std::nullopt);
    ~BusConnection();

    sd_bus* bus() const { return bus_.get(); }
    // Runs what the bus has ready; call after queuing calls so the loop waits for the right events.
    void pump();
    bool isConnected() const { return bus_ != nullptr; }

    // An asynchronous method call; `reply` gets the reply or an error message (check
    // sd_bus_message_is_method_error). Null slot when the call could not be sent.
    SlotPtr call(const std::string& destination, const std::string& path, const std::string& interface,
                 const std::string& member, const std::function<int(sd_bus_message*)>& append,
                 std::function<void(sd_bus_message*)> reply, double timeout = 5);
    // A match; `handler` gets each message.
    SlotPtr match(const std::string& rule, std::function<void(sd_bus_message*)> handler);

private:
    BusConnection() = default;
    void attach();
    void updateWaits();
    mpris::BusPtr bus_;
    std::shared_ptr<RunLoopSource> source_;
    std::shared_ptr<Timer> timer_;
    bool processing_ = false;
};

// Follows the owner of a well-known name.
class ServiceOwner {
public:
    // `changed` runs (on the main loop) with the new owner, or "" when the name has none.
    ServiceOwner(std::shared_ptr<BusConnection> connection, std::string name, std::function<void(const std::string&)> changed);
    const std::string& owner() const { return owner_; }
    bool isFromOwner(sd_bus_message* message) const;

private:
    void set(const std::string& owner);
    std::shared_ptr<BusConnection> connection_;
    std::string name_, owner_;
    std::function<void(const std::string&)> changed_;
    SlotPtr match_, query_;
    bool answered_ = false;
};

}  // namespace platform::dbus
