/*
 * Turns a power source's description into a battery reading, and pairs of successive readings into
 * plug events. fromDescription fills gaps with defaults, so only a source of another type yields
 * nothing. The detector remembers one reading, so readings must be fed in order.
 */
#include "core/System/Power.h"

#include <cmath>

namespace tolvin {

namespace {

// A missing key and a value of another type both give null, so callers treat them alike.
template <class T>
const T* member(const PowerDescription& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace

std::optional<PowerReading> PowerReading::fromDescription(const PowerDescription& d) {
    const auto* type = member<std::string>(d, "Type");
    if (!type || *type != "InternalBattery") return std::nullopt;
    const auto* current = member<double>(d, "Current Capacity");
    const auto* maximum = member<double>(d, "Max Capacity");
    // 45 of 90 gives 0.5; without a usable maximum, the current value is taken out of 100.
    const double cur = current && std::isfinite(*current) ? *current : 0;
    const double max = maximum && std::isfinite(*maximum) ? *maximum : 100;
    double level = max > 0 ? cur / max : 0;
    if (!(level >= 0)) level = 0;  // also NaN
    if (level > 1) level = 1;
    PowerReading r;
    r.level = level;
    const auto* present = member<bool>(d, "Is Present");
    r.hasBattery = present ? *present : true;
    const auto* charging = member<bool>(d, "Is Charging");
    r.isCharging = charging ? *charging : false;
    const auto* state = member<std::string>(d, "Power Source State");
    r.onExternalPower = state && *state == "AC Power";
    return r;
}

std::optional<ChargingEvent> ChargingDetector::feed(const PowerReading& reading) {
    const auto previous = last;
    // The reference is replaced before any check, so early returns update it too.
    last = reading;
    if (!reading.hasBattery || !previous) return std::nullopt;
    if (reading.onExternalPower && !previous->onExternalPower)
        return ChargingEvent::pluggedIn(reading.level, reading.isCharging);
    if (!reading.onExternalPower && previous->onExternalPower) return ChargingEvent::unplugged(reading.level);
    return std::nullopt;
}

}  // namespace tolvin
