#pragma once
// A connection to the system bus for one request and closed after it: for services asked now and
// then (logind, RealtimeKit), where a lasting connection would hold messages nobody reads.
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

namespace platform {

// The bus at `address`, or the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system socket). Null
// when it cannot be reached; close with sd_bus_flush_close_unref.
sd_bus* openSystemBus(const std::optional<std::string>& address);

}  // namespace platform
