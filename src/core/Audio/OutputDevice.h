#pragma once
// The audio outputs as the whole program shares them: how a device is attached, the device
// itself, and the order in which outputs are listed.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {

enum class OutputTransport { builtIn, bluetooth, airPlay, usb, hdmi, displayPort, thunderbolt, virtual_, aggregate, other };

struct OutputTransports {
    static constexpr std::array<OutputTransport, 10> allCases{
        OutputTransport::builtIn, OutputTransport::bluetooth, OutputTransport::airPlay, OutputTransport::usb,
        OutputTransport::hdmi, OutputTransport::displayPort, OutputTransport::thunderbolt,
        OutputTransport::virtual_, OutputTransport::aggregate, OutputTransport::other};

    // A four-character transport code ('bltn', 'blue', ...); any other code gives `other`.
    static OutputTransport fromCode(std::uint32_t code);
    // The case name ("builtIn", ..., "virtual", "aggregate", "other").
    static std::string rawValue(OutputTransport transport);
    static std::optional<OutputTransport> fromRawValue(std::string_view raw);
    // The symbol image name drawn for the transport.
    static std::string symbol(OutputTransport transport);
    // 0 built-in, 1 Bluetooth, 2 AirPlay, 3 wired and other, 4 virtual.
    static int sortGroup(OutputTransport transport);

    // How a sound server's output is attached, from its properties (device.bus,
    // device.form_factor, device.class, api.bluez5.*, the profile and port names).
    static OutputTransport fromSinkProperties(const std::map<std::string, std::string>& properties);
};

struct OutputDevice {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;
    OutputTransport transport = OutputTransport::other;
    friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

namespace OutputDeviceList {
// Drops blank names (spaces and tabs only), then sorts stably by transport group and, within a
// group, by name in the file-name order (case folded, runs of digits by value).
std::vector<OutputDevice> ordered(std::vector<OutputDevice> devices);
}  // namespace OutputDeviceList

}  // namespace tolvin
