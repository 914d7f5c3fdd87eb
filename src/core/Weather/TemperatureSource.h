#pragma once
// What the island's temperature wing shows, and whatever feeds it (the weather service): a value
// both the island and the weather area see, so neither includes the other.
#include <optional>
#include <string>

namespace tolvin {

// The temperature in the user's unit and the symbol of the current weather.
struct WingTemperature {
    std::string text;
    std::string symbol;
    friend bool operator==(const WingTemperature&, const WingTemperature&) = default;
};

class TemperatureSource {
public:
    virtual ~TemperatureSource() = default;
    // Absent when no temperature can be shown.
    virtual std::optional<WingTemperature> wingTemperature() const = 0;
};

}  // namespace tolvin
