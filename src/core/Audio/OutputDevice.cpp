/*
 * Works out how an output device is connected and puts devices in order for display. A transport
 * comes from a four-character code, a stored name or the sound server's sink properties; from
 * there it yields a name, a symbol and a sort group. The list ordering uses that group first and
 * the device name second. Nothing here keeps state between calls.
 */
#include "core/Audio/OutputDevice.h"

#include "platform/text/Unicode.h"

#include <algorithm>
#include <cctype>

namespace tolvin {

namespace {

// Packs four characters into one number, the first in the highest byte: "usb " becomes 0x75736220,
// its trailing space included. The array size of 5 counts the closing null, so a text of another
// length does not compile. Being constexpr, it can serve as a case label.
constexpr std::uint32_t fourCC(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // could be; hence the cast to unsigned.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Null when the key is absent. The pointer leads into the map, so it must not outlive the map or
// the entry.
const std::string* property(const std::map<std::string, std::string>& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? nullptr : &it->second;
}


}  // namespace

OutputTransport OutputTransports::fromCode(std::uint32_t code) {
    switch (code) {
    case fourCC("bltn"): return OutputTransport::builtIn;
    case fourCC("blue"):
    case fourCC("blea"): return OutputTransport::bluetooth;
    case fourCC("airp"): return OutputTransport::airPlay;
    case fourCC("usb "): return OutputTransport::usb;
    case fourCC("hdmi"): return OutputTransport::hdmi;
    case fourCC("dprt"): return OutputTransport::displayPort;
    case fourCC("thun"): return OutputTransport::thunderbolt;
    case fourCC("virt"): return OutputTransport::virtual_;
    case fourCC("grup"): return OutputTransport::aggregate;
    default: return OutputTransport::other;
    }
}

std::string OutputTransports::rawValue(OutputTransport t) {
    switch (t) {
    case OutputTransport::builtIn: return "builtIn";
    case OutputTransport::bluetooth: return "bluetooth";
    case OutputTransport::airPlay: return "airPlay";
    case OutputTransport::usb: return "usb";
    case OutputTransport::hdmi: return "hdmi";
    case OutputTransport::displayPort: return "displayPort";
    case OutputTransport::thunderbolt: return "thunderbolt";
    case OutputTransport::virtual_: return "virtual";
    case OutputTransport::aggregate: return "aggregate";
    case OutputTransport::other: return "other";
    }
    return "other";
}

// Compares against rawValue for each listed case, so spelling is kept in one place; matching is
// exact, including case.
std::optional<OutputTransport> OutputTransports::fromRawValue(std::string_view raw) {
    for (auto t : allCases)
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

std::string OutputTransports::symbol(OutputTransport t) {
    switch (t) {
    case OutputTransport::builtIn: return "laptopcomputer";
    case OutputTransport::bluetooth: return "headphones";
    case OutputTransport::airPlay: return "airplayaudio";
    case OutputTransport::usb:
    case OutputTransport::thunderbolt: return "hifispeaker";
    case OutputTransport::hdmi:
    case OutputTransport::displayPort: return "tv";
    case OutputTransport::virtual_:
    case OutputTransport::aggregate: return "waveform";
    case OutputTransport::other: return "speaker.wave.2";
    }
    return "speaker.wave.2";
}

// Smaller groups come first. Wired and unknown kinds share group 3, ahead of virtual and aggregate
// devices.
int OutputTransports::sortGroup(OutputTransport t) {
    switch (t) {
    case OutputTransport::builtIn: return 0;
    case OutputTransport::bluetooth: return 1;
    case OutputTransport::airPlay: return 2;
    case OutputTransport::virtual_:
    case OutputTransport::aggregate: return 4;
    default: return 3;
    }
}

// The order of the tests matters: the first match wins, and specific signs come before the general
// bus and class. Property values are compared in lower case, except the form factor.
OutputTransport OutputTransports::fromSinkProperties(const std::map<std::string, std::string>& p) {
    const std::string bus = property(p, "device.bus") ? lower(*property(p, "device.bus")) : "";
    bool bluez = bus == "bluetooth";
    // A key with one of these prefixes is enough, whatever its value, so a sink without a bus
    // entry is still recognised.
    for (const auto& [key, value] : p)
        if (key.rfind("api.bluez5.", 0) == 0 || key.rfind("bluez.", 0) == 0) bluez = true;
    if (bluez) return OutputTransport::bluetooth;
    for (const char* key : {"device.api", "device.class"})
        if (auto* v = property(p, key); v && lower(*v).find("raop") != std::string::npos) return OutputTransport::airPlay;
    if (property(p, "raop.ip")) return OutputTransport::airPlay;
    if (bus == "usb") return OutputTransport::usb;
    if (bus == "thunderbolt" || bus == "firewire") return OutputTransport::thunderbolt;
    // Gathers the descriptive names into one text to search. The space after each value keeps a
    // match from arising across two neighbouring values.
    std::string where;
    for (const char* key : {"device.profile.name", "alsa.name", "device.string", "node.name", "api.alsa.pcm.name"})
        if (auto* v = property(p, key)) where += lower(*v) + " ";
    // Tested before hdmi, so a sink whose names mention both counts as DisplayPort.
    if (where.find("displayport") != std::string::npos) return OutputTransport::displayPort;
    if (where.find("hdmi") != std::string::npos) return OutputTransport::hdmi;
    if (auto* f = property(p, "device.form_factor"); f && (*f == "internal" || *f == "speaker"))
        return OutputTransport::builtIn;
    // Must come after the display tests: a sink on the pci bus with "hdmi" in its profile name is
    // a screen output, and would end here as built-in if this ran first.
    if (bus == "pci" || bus == "isa" || bus == "platform") return OutputTransport::builtIn;
    const std::string cls = property(p, "device.class") ? lower(*property(p, "device.class")) : "";
    if (cls == "abstract" || cls == "filter") return OutputTransport::virtual_;
    return OutputTransport::other;
}

std::vector<OutputDevice> OutputDeviceList::ordered(std::vector<OutputDevice> devices) {
    // Names that are empty or hold just spaces and tabs are dropped, as they would show as blank
    // rows.
    std::erase_if(devices, [](const OutputDevice& d) { return d.name.find_first_not_of(" \t") == std::string::npos; });
    // A USB device named "A" still follows a Bluetooth one named "Z", because group 1 precedes
    // group 3. Devices equal in group and name keep their incoming order, as the sort is stable.
    std::stable_sort(devices.begin(), devices.end(), [](const OutputDevice& a, const OutputDevice& b) {
        const int ga = OutputTransports::sortGroup(a.transport), gb = OutputTransports::sortGroup(b.transport);
        if (ga != gb) return ga < gb;
        return platform::unicode::localizedStandardCompare(a.name, b.name) < 0;
    });
    return devices;
}

}  // namespace tolvin
