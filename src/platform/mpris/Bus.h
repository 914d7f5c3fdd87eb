#pragma once
// Small helpers over sd-bus shared by the engine, the watcher and the test player.
#include <memory>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

namespace platform::mpris {

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

struct SlotDeleter {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// Connects to the bus at `address`, or, when absent, to the session bus the environment names
// (DBUS_SESSION_BUS_ADDRESS, else the user's runtime directory). Null when there is none; the
// negative errno goes to `error` when given.
BusPtr openBus(const std::optional<std::string>& address, int* error = nullptr);

// Seconds to the microseconds sd-bus takes for time-outs (at least 1 µs; never 0, which would
// mean "the library's default").
std::uint64_t timeoutMicroseconds(double seconds);

}  // namespace platform::mpris
