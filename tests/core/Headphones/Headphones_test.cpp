/*
 * Follows headphone data from a Bluetooth profiler report in JSON to a list of devices with
 * levels, kind and address. Parsing relies on two smaller steps that have their own tables here:
 * turning a percent value into a fraction, and choosing a kind from name and product ID. The last
 * test covers finding a device by name and reading a product ID or an address out of bus
 * properties.
 */
#include <gtest/gtest.h>

#include "core/Headphones/Headphones.h"

namespace headphones_test {

using namespace tolvin;

namespace {

std::vector<HeadphoneDevice> parse(const std::string& json) { return HeadphoneBattery::parse(platform::dataFromString(json)); }

}  // namespace

// The report lists the disconnected group first, yet the connected devices must come out ahead of
// it. The mouse and the bare string are dropped, while "Pods" stays although its minor type is
// "Other".
TEST(HeadphoneBattery, ParsesTheProfilerReportConnectedFirst) {
    const auto devices = parse(R"({"SPBluetoothDataType":[{
        "device_not_connected":[{"Old Buds":{"device_minorType":"Headset","device_batteryLevel":"60%"}}],
        "device_connected":[
          {"Mouse":{"device_minorType":"Mouse","device_batteryLevel":"90%"}},
          {"Pods":{"device_minorType":"Other","device_vendorID":"0x004C","device_productID":"0x2014",
                   "device_batteryLevelLeft":"80%","device_batteryLevelRight":"75%","device_batteryLevelCase":"120%",
                   "device_address":"AA:BB"}},
          {"Cans":{"device_minorType":"Headphones","device_batteryLevelMain":55}},
          "not an object"
        ]}]})");
    // This has to be an ASSERT: with fewer devices the indexing below would read past the end of
    // the vector.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Pods");
    EXPECT_EQ(devices[0].kind, HeadphoneKind::airPodsPro);
    EXPECT_EQ(devices[0].address, "AA:BB");
    EXPECT_EQ(devices[0].left, 0.8);
    // The lower of the two sides counts: left 0.8 and right 0.75 give 0.75. The case level of
    // "120%" is out of range and is dropped, not clamped to 1.
    EXPECT_EQ(devices[0].headphonesLevel(), 0.75);
    EXPECT_FALSE(devices[0].caseLevel);
    EXPECT_EQ(devices[1].name, "Cans");
    EXPECT_EQ(devices[1].headphonesLevel(), 0.55);
    EXPECT_EQ(devices[1].kind, HeadphoneKind::overEar);
    EXPECT_EQ(devices[2].name, "Old Buds");
    EXPECT_FALSE(devices[2].isConnected);
    EXPECT_EQ(devices[2].main, 0.6);
    EXPECT_EQ(devices[2].kind, HeadphoneKind::earbuds);

    // Empty text, a wrong root, a wrong type under the key, a list without objects and cut-off
    // JSON each give an empty list and no exception.
    for (const char* bad : {"", "[]", R"({"SPBluetoothDataType":{}})", R"({"SPBluetoothDataType":[1]})", "{\"x\":"})
        EXPECT_TRUE(parse(bad).empty()) << bad;
}

// Numbers and texts with a percent sign both become fractions. Out-of-range values give no level,
// `true` is not taken as 1, and "1.2.3" is rejected whole instead of being read as far as it
// parses.
TEST(HeadphoneBattery, PercentValues) {
    using J = platform::json::OrderedJson;
    struct Case {
        J value;
        std::optional<double> expected;
    } cases[] = {{J(85), 0.85}, {J("85%"), 0.85}, {J("120%"), std::nullopt}, {J("none"), std::nullopt},
                 {J(true), std::nullopt}, {J(-1), std::nullopt}, {J("1.2.3"), std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(HeadphoneBattery::percent(&c.value), c.expected) << c.value.dump();
    EXPECT_FALSE(HeadphoneBattery::percent(nullptr));
}

// A name that does not say AirPods leaves room for the product ID: "Thing" with 0x2002 is airPods.
// With the unknown 0x9999 the name has to do, so "Galaxy Buds" is earbuds and "Studio" ends as
// overEar.
TEST(HeadphoneKinds, ClassifiesByNameThenProductID) {
    struct Case {
        const char* name;
        std::optional<std::string> product;
        HeadphoneKind kind;
    } cases[] = {{"My AIRPODS PRO", "0x2014", HeadphoneKind::airPodsPro}, {"AirPods Max", std::nullopt, HeadphoneKind::airPodsMax},
                 {"Headset", "0x200A", HeadphoneKind::airPodsMax},      {"Galaxy Buds", "0x9999", HeadphoneKind::earbuds},
                 {"Studio", "0x9999", HeadphoneKind::overEar},          {"Thing", "0x2002", HeadphoneKind::airPods}};
    for (const auto& c : cases) EXPECT_EQ(HeadphoneKinds::classify(c.name, c.product, std::nullopt), c.kind) << c.name;
    EXPECT_EQ(HeadphoneKinds::symbols(HeadphoneKind::overEar), std::vector<std::string>{"headphones"});
}

// The disconnected device carries exactly the wanted name, but the connected one whose longer name
// contains it is the match.
TEST(HeadphoneBattery, MatchesConnectedDevicesByNameAndReadsBusProperties) {
    std::vector<HeadphoneDevice> devices{{"Studio Pro", "", HeadphoneKind::overEar, false},
                                         {"My Studio Pro Wireless", "", HeadphoneKind::overEar, true}};
    EXPECT_EQ(HeadphoneBattery::match("Studio Pro", devices)->name, "My Studio Pro Wireless");
    EXPECT_FALSE(HeadphoneBattery::match("Other", devices));

    // The ID is the four hex digits after "p", in lower case with "0x" in front. The count matters
    // because the next field starts with "d", itself a hex digit: reading on from "p200Ed0100"
    // would swallow it.
    EXPECT_EQ(HeadphoneBattery::productIDFromModalias("bluetooth:v004Cp200Ed0100"), "0x200e");
    EXPECT_EQ(HeadphoneBattery::productIDFromModalias("usb:v1D6Bp0246d0542"), "0x0246");
    EXPECT_FALSE(HeadphoneBattery::productIDFromModalias("bluetooth:v004C"));
    // Addresses come out in upper case. The value of device.string counts when it has the form of
    // an address, so "hw:0" gives none.
    EXPECT_EQ(HeadphoneBattery::bluetoothAddress({{"api.bluez5.address", "aa:bb:cc:dd:ee:ff"}}), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(HeadphoneBattery::bluetoothAddress({{"device.string", "00:11:22:33:44:55"}}), "00:11:22:33:44:55");
    EXPECT_FALSE(HeadphoneBattery::bluetoothAddress({{"device.string", "hw:0"}}));
}

}  // namespace headphones_test
