/*
 * Turns a Bluetooth report in JSON into headphone records with a kind and battery levels, and
 * links such records to audio outputs. parse walks the report down to each named entry and hands
 * it to device, which reads the batteries through percent, drops what doesn't look like a
 * headphone and takes the kind from classify. match then picks the connected record behind an
 * output's name. Separate readers take a product id from Modalias text and an address from sound
 * server properties. Levels are fractions from 0 to 1, and an absent value stands for an
 * unreadable one. No state is kept between calls.
 */
#include "core/Headphones/Headphones.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tolvin {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values and char may be signed, so the byte passes
    // through unsigned char first.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

using platform::json::OrderedJson;

std::optional<std::string> text(const OrderedJson& fields, const char* key) {
    return platform::json::string(fields, key);
}

// Gives nothing when no sign of a headphone is found. The levels are read before that decision
// because one of the signs depends on them.
std::optional<HeadphoneDevice> device(const std::string& name, const OrderedJson& fields, bool connected) {
    const auto minorType = text(fields, "device_minorType");
    const auto productID = text(fields, "device_productID");
    const std::string vendor = lower(text(fields, "device_vendorID").value_or(""));
    HeadphoneDevice d;
    d.left = HeadphoneBattery::percent(platform::json::member(fields, "device_batteryLevelLeft"));
    d.right = HeadphoneBattery::percent(platform::json::member(fields, "device_batteryLevelRight"));
    d.caseLevel = HeadphoneBattery::percent(platform::json::member(fields, "device_batteryLevelCase"));
    d.main = HeadphoneBattery::percent(platform::json::member(fields, "device_batteryLevelMain"));
    // Fills in only when the Main field is absent or unreadable.
    if (!d.main) d.main = HeadphoneBattery::percent(platform::json::member(fields, "device_batteryLevel"));
    // One sign is enough: an exact minor type, "airpods" in the name in any letter case, or a
    // vendor id starting with 0x004c together with both earbud levels. The vendor alone doesn't
    // count, since it says nothing about the type of device. rfind at position 0 tests only the
    // start of the string.
    const bool headphone = minorType == "Headphones" || minorType == "Headset" || contains(lower(name), "airpods") ||
                           (vendor.rfind("0x004c", 0) == 0 && d.left && d.right);
    if (!headphone) return std::nullopt;
    d.name = name;
    d.address = text(fields, "device_address").value_or("");
    d.kind = HeadphoneKinds::classify(name, productID, minorType);
    d.isConnected = connected;
    return d;
}

}  // namespace

std::string HeadphoneKinds::rawValue(HeadphoneKind k) {
    switch (k) {
    case HeadphoneKind::airPods: return "airPods";
    case HeadphoneKind::airPodsPro: return "airPodsPro";
    case HeadphoneKind::airPodsMax: return "airPodsMax";
    case HeadphoneKind::overEar: return "overEar";
    case HeadphoneKind::earbuds: return "earbuds";
    }
    return "overEar";
}

// Inverts rawValue by trying the kinds in allCases, so a new kind must be added there to be found.
// Letter case matters: "airpods" gives nothing.
std::optional<HeadphoneKind> HeadphoneKinds::fromRawValue(std::string_view raw) {
    for (auto k : allCases)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

std::vector<std::string> HeadphoneKinds::symbols(HeadphoneKind k) {
    switch (k) {
    case HeadphoneKind::airPods: return {"airpods.gen3", "airpods", "earbuds"};
    case HeadphoneKind::airPodsPro: return {"airpods.pro", "airpodspro", "earbuds"};
    case HeadphoneKind::airPodsMax: return {"airpods.max", "airpodsmax", "headphones"};
    case HeadphoneKind::overEar: return {"headphones"};
    case HeadphoneKind::earbuds: return {"earbuds", "headphones"};
    }
    return {"headphones"};
}

HeadphoneKind HeadphoneKinds::classify(std::string_view name, const std::optional<std::string>& productID,
                                       const std::optional<std::string>&) {
    const std::string n = lower(name);
    const std::string p = lower(productID.value_or(""));
    auto in = [&](std::initializer_list<const char*> ids) {
        return std::any_of(ids.begin(), ids.end(), [&](const char* id) { return p == id; });
    };
    // The longer names go first, because "airpods pro" also contains "airpods" and would otherwise
    // end as the plain kind.
    if (contains(n, "airpods max")) return HeadphoneKind::airPodsMax;
    if (contains(n, "airpods pro")) return HeadphoneKind::airPodsPro;
    if (contains(n, "airpods")) return HeadphoneKind::airPods;
    // Reached when the name doesn't say "airpods", as after a rename: "Kitchen" with id "0x200E"
    // is lowered to "0x200e" and gives airPodsPro.
    if (productID) {
        if (in({"0x200a", "0x201f"})) return HeadphoneKind::airPodsMax;
        if (in({"0x200e", "0x2014", "0x2024", "0x2027"})) return HeadphoneKind::airPodsPro;
        if (in({"0x2002", "0x200f", "0x2013", "0x2019", "0x201b"})) return HeadphoneKind::airPods;
    }
    if (contains(n, "buds") || contains(n, "earbud")) return HeadphoneKind::earbuds;
    return HeadphoneKind::overEar;
}

std::optional<double> HeadphoneDevice::headphonesLevel() const {
    // Left 0.8 and right 0.6 give 0.6. The case level never takes part.
    if (left && right) return std::min(*left, *right);
    if (left) return left;
    if (right) return right;
    return main;
}

std::optional<double> HeadphoneBattery::percent(const OrderedJson* value) {
    if (!value) return std::nullopt;
    double v;
    if (value->is_number()) {
        v = value->get<double>() / 100.0;
    } else if (value->is_string()) {
        std::string digits;
        // Keeps digits and dots, so "85 %" becomes "85" and then 0.85.
        for (char c : value->get<std::string>())
            if ((c >= '0' && c <= '9') || c == '.') digits += c;
        if (digits.empty()) return std::nullopt;
        try {
            std::size_t used = 0;
            v = std::stod(digits, &used) / 100.0;
            // stod stops at the first character it can't use: "1.2.3" reads as 1.2 with 3 of 5
            // characters used, and is refused. A lone "." throws and ends the same way.
            if (used != digits.size()) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // The negated range test also rejects NaN, which fails both comparisons. 100 gives 1.0 and
    // passes; 101 gives 1.01 and is dropped, not clamped.
    if (!(v >= 0 && v <= 1)) return std::nullopt;
    return v;
}

std::vector<HeadphoneDevice> HeadphoneBattery::parse(const platform::Data& bytes) {
    auto doc = platform::json::parse(bytes);
    if (!doc || !doc->is_object()) return {};
    const auto* controllers = platform::json::member(*doc, "SPBluetoothDataType");
    if (!controllers || !controllers->is_array()) return {};
    // One controller that isn't an object rejects the whole report, while odd sections and entries
    // further down are just skipped.
    for (const auto& c : *controllers)
        if (!c.is_object()) return {};
    std::vector<HeadphoneDevice> connected, other;
    for (const auto& controller : *controllers) {
        for (const bool isConnected : {true, false}) {
            const auto* section = platform::json::member(controller, isConnected ? "device_connected" : "device_not_connected");
            if (!section || !section->is_array()) continue;
            for (const auto& entry : *section) {
                if (!entry.is_object()) continue;
                // The key is the device's name and the value holds its fields.
                for (auto it = entry.begin(); it != entry.end(); ++it) {
                    if (!it.value().is_object()) continue;
                    if (auto d = device(it.key(), it.value(), isConnected))
                        (isConnected ? connected : other).push_back(std::move(*d));
                }
            }
        }
    }
    // Two lists keep report order within each group, while connected devices of all controllers
    // come before the rest.
    connected.insert(connected.end(), other.begin(), other.end());
    return connected;
}

std::optional<HeadphoneDevice> HeadphoneBattery::match(std::string_view outputName,
                                                        const std::vector<HeadphoneDevice>& devices) {
    // A full pass for the exact name comes first, so output "Buds Pro" finds "Buds Pro" even when
    // "Buds" is listed earlier.
    for (const auto& d : devices)
        if (d.isConnected && d.name == outputName) return d;
    for (const auto& d : devices)
        if (d.isConnected && (contains(d.name, outputName) || contains(outputName, d.name))) return d;
    return std::nullopt;
}

std::optional<std::string> HeadphoneBattery::productIDFromModalias(std::string_view modalias) {
    // Starts at the colon so that a p in the bus prefix isn't taken for the product field. In
    // "bluetooth:v004Cp200Ed0100" the colon is at 9 and the p at 15.
    const auto p = modalias.find('p', modalias.find(':') == std::string_view::npos ? 0 : modalias.find(':'));
    // Four characters must follow the p, because substr would quietly return fewer.
    if (p == std::string_view::npos || p + 5 > modalias.size()) return std::nullopt;
    const auto hex = modalias.substr(p + 1, 4);
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return "0x" + lower(hex);
}

std::optional<std::string> HeadphoneBattery::bluetoothAddress(const std::map<std::string, std::string>& properties) {
    auto isAddress = [](const std::string& s) {
        // Six pairs and five separators make 17 characters, with colons at indexes 2, 5, 8, 11 and
        // 14.
        if (s.size() != 17) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (i % 3 == 2 ? s[i] != ':' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
        return true;
    };
    // A first key whose value isn't an address doesn't end the search; the second is still tried.
    for (const char* key : {"api.bluez5.address", "device.string"}) {
        auto it = properties.find(key);
        if (it != properties.end() && isAddress(it->second)) {
            std::string upper = it->second;
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return upper;
        }
    }
    return std::nullopt;
}

}  // namespace tolvin
