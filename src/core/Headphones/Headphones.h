#pragma once
// Bluetooth headphones: their kind, their batteries, and the readers that find them.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"

namespace tolvin {

enum class HeadphoneKind { airPods, airPodsPro, airPodsMax, overEar, earbuds };

struct HeadphoneKinds {
    static constexpr std::array<HeadphoneKind, 5> allCases{HeadphoneKind::airPods, HeadphoneKind::airPodsPro,
                                                           HeadphoneKind::airPodsMax, HeadphoneKind::overEar,
                                                           HeadphoneKind::earbuds};
    static std::string rawValue(HeadphoneKind kind);
    static std::optional<HeadphoneKind> fromRawValue(std::string_view raw);
    // Symbol names, most preferred first.
    static std::vector<std::string> symbols(HeadphoneKind kind);
    // By the name's words first, then by the product id ("0x200e"); the minor type is not used.
    static HeadphoneKind classify(std::string_view name, const std::optional<std::string>& productID,
                                  const std::optional<std::string>& minorType);
};

struct HeadphoneDevice {
    std::string name;
    std::string address;
    HeadphoneKind kind = HeadphoneKind::overEar;
    bool isConnected = false;
    std::optional<double> left, right, caseLevel, main;

    // The lower earbud when both are known, else the known one, else the single battery.
    std::optional<double> headphonesLevel() const;
    friend bool operator==(const HeadphoneDevice&, const HeadphoneDevice&) = default;
};

namespace HeadphoneBattery {
// The system profiler's Bluetooth report (JSON) as headphone devices, connected ones first;
// empty on any failure.
std::vector<HeadphoneDevice> parse(const platform::Data& systemProfilerJSON);
// The connected device behind an output's name: exact name first, then containment either way.
std::optional<HeadphoneDevice> match(std::string_view outputName, const std::vector<HeadphoneDevice>& devices);
// A battery value (number of percent, or text such as "85%") as a fraction 0 … 1, else absent.
std::optional<double> percent(const platform::json::OrderedJson* value);
// The product id of a BlueZ "Modalias" ("bluetooth:v004Cp200Ed0100" → "0x200e"), else absent.
std::optional<std::string> productIDFromModalias(std::string_view modalias);
// The Bluetooth address of a sound server's output, from its properties (api.bluez5.address,
// else a device.string that is an address), upper-cased; absent when there is none.
std::optional<std::string> bluetoothAddress(const std::map<std::string, std::string>& properties);
}  // namespace HeadphoneBattery

}  // namespace tolvin
