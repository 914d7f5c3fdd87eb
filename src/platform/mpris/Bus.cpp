/*
 * Opens sd-bus connections and turns time-outs in seconds into the microsecond counts that
 * sd_bus_call takes.
 */
#include "platform/mpris/Bus.h"
#include "platform/foundation/ProcessIdentity.h"

#include <cerrno>
#include <algorithm>
#include <cmath>

namespace platform::mpris {

BusPtr openBus(const std::optional<std::string>& address, int* error) {
    sd_bus* raw = nullptr;
    int r = 0;
    if (address) {
        r = sd_bus_new(&raw);
        if (r >= 0) r = sd_bus_set_address(raw, address->c_str());
        // A message bus wants the Hello handshake before anything else; without this flag the
        // connection would be set up as a direct peer link.
        if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
        if (r >= 0) r = sd_bus_start(raw);
        if (r < 0 && raw) {
            sd_bus_unref(raw);
            raw = nullptr;
        }
    } else {
        r = sd_bus_open_user(&raw);
    }
    if (r < 0 || !raw) {
        if (error) *error = r < 0 ? r : -ENOTCONN;
        return nullptr;
    }
    sd_bus_set_description(raw, (ProcessIdentity::current().folderName() + "-mpris").c_str());
    if (error) *error = 0;
    return BusPtr(raw);
}

std::uint64_t timeoutMicroseconds(double seconds) {
    // NaN, infinities, zero and negatives all give 1 µs, while 0.25 gives 250000; the cast below
    // therefore only sees finite positive values.
    if (!std::isfinite(seconds) || seconds <= 0) return 1;
    const double us = seconds * 1e6;
    if (us >= 3.6e12) return static_cast<std::uint64_t>(3.6e12);  // an hour is long enough for anything
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(us));
}

}  // namespace platform::mpris
