#pragma once
// An audio output device as the whole program shares it: plain values, read from the
// sound server by the callers.
#include <cstdint>
#include <string>

namespace tolvin {

enum class OutputTransport { builtIn, bluetooth, airPlay, usb, hdmi, displayPort, thunderbolt, virtual_, aggregate, other };

struct OutputDevice {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;
    OutputTransport transport = OutputTransport::other;

    bool operator==(const OutputDevice&) const = default;
};

}  // namespace tolvin
