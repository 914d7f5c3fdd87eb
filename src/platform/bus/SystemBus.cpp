/*
 * Opens a started sd-bus connection, to a given address or the system bus, and releases the
 * half-made bus when a step fails.
 */
#include "platform/bus/SystemBus.h"

namespace platform {

sd_bus* openSystemBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    int r;
    if (address) {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address->c_str());
        // Makes sd-bus send the Hello a bus daemon requires.
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    } else {
        r = sd_bus_open_system(&bus);
    }
    if (r < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace platform
