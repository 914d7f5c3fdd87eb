#pragma once
// Readings of the internal battery and the plug/unplug events drawn from them.
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tolvin {

// One power source's description: text keys ("Type", "Current Capacity", "Max Capacity",
// "Is Present", "Is Charging", "Power Source State") to texts, numbers or flags.
using PowerDescriptionValue = std::variant<std::string, double, bool>;
using PowerDescription = std::map<std::string, PowerDescriptionValue>;

struct PowerReading {
    bool hasBattery = false;
    double level = 0;  // 0 … 1
    bool isCharging = false;
    bool onExternalPower = false;

    // The internal battery's reading; absent for any other source.
    static std::optional<PowerReading> fromDescription(const PowerDescription& description);
    friend bool operator==(const PowerReading&, const PowerReading&) = default;
};

struct ChargingEvent {
    enum class Kind { pluggedIn, unplugged };
    Kind kind = Kind::pluggedIn;
    double level = 0;
    bool charging = false;  // pluggedIn only

    static ChargingEvent pluggedIn(double level, bool charging) { return {Kind::pluggedIn, level, charging}; }
    static ChargingEvent unplugged(double level) { return {Kind::unplugged, level, false}; }
    friend bool operator==(const ChargingEvent&, const ChargingEvent&) = default;
};

struct ChargingDetector {
    std::optional<PowerReading> last;
    // An event when external power came or went since the last reading; the first reading, and
    // any reading without a battery, only become the reference.
    std::optional<ChargingEvent> feed(const PowerReading& reading);
};

}  // namespace tolvin
