/*
 * Checks how audio outputs are classified and in what order they are listed. A transport comes
 * either from a four-character code packed into 32 bits or from a sound server's string
 * properties, and both end in the same enum. The list drops blank names, then sorts by transport
 * group and, within a group, by name, ignoring case and comparing runs of digits as numbers.
 */
#include <gtest/gtest.h>

#include "core/Audio/OutputDevice.h"

namespace outputdevice_test {

using namespace tolvin;

namespace {

// The uid follows from the id, so id 3 gives "uid3" and distinct ids never share one.
OutputDevice dev(std::uint32_t id, std::string name, OutputTransport t) { return {id, "uid" + std::to_string(id), std::move(name), t}; }

std::vector<std::string> names(const std::vector<OutputDevice>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    return out;
}

}  // namespace

TEST(OutputTransport, CodesMapToCasesAndUnknownCodesToOther) {
    struct Case {
        const char* code;
        OutputTransport expected;
    } cases[] = {{"bltn", OutputTransport::builtIn}, {"blue", OutputTransport::bluetooth}, {"blea", OutputTransport::bluetooth},
                 {"airp", OutputTransport::airPlay}, {"usb ", OutputTransport::usb},           {"hdmi", OutputTransport::hdmi},
                 {"dprt", OutputTransport::displayPort}, {"thun", OutputTransport::thunderbolt}, {"virt", OutputTransport::virtual_},
                 {"grup", OutputTransport::aggregate}, {"xxxx", OutputTransport::other}};
    for (const auto& c : cases) {
        // The first character goes into the highest byte, so "usb " becomes 0x75736220 and its
        // trailing space is part of the code. The inner cast to uint8_t keeps a negative char from
        // spreading its sign over the upper bytes.
        const std::uint32_t code = (std::uint32_t(std::uint8_t(c.code[0])) << 24) | (std::uint32_t(std::uint8_t(c.code[1])) << 16) |
                                   (std::uint32_t(std::uint8_t(c.code[2])) << 8) | std::uint8_t(c.code[3]);
        EXPECT_EQ(OutputTransports::fromCode(code), c.expected) << c.code;
    }
    EXPECT_EQ(OutputTransports::fromCode(0), OutputTransport::other);
    // Holds only while each case has a raw value of its own; two cases sharing one could not both
    // come back.
    for (auto t : OutputTransports::allCases) EXPECT_EQ(OutputTransports::fromRawValue(OutputTransports::rawValue(t)), t);
    EXPECT_EQ(OutputTransports::rawValue(OutputTransport::virtual_), "virtual");
    EXPECT_FALSE(OutputTransports::fromRawValue("Bluetooth"));
    EXPECT_EQ(OutputTransports::symbol(OutputTransport::hdmi), "tv");
    EXPECT_EQ(OutputTransports::symbol(OutputTransport::other), "speaker.wave.2");
}

TEST(OutputTransport, SoundServerPropertiesGiveTheTransport) {
    using P = std::map<std::string, std::string>;
    struct Case {
        P properties;
        OutputTransport expected;
    } cases[] = {
        {{{"device.bus", "bluetooth"}}, OutputTransport::bluetooth},
        {{{"api.bluez5.address", "AA:BB:CC:DD:EE:FF"}, {"device.class", "abstract"}}, OutputTransport::bluetooth},
        {{{"device.bus", "usb"}, {"device.class", "sound"}}, OutputTransport::usb},
        {{{"device.bus", "pci"}, {"device.profile.name", "hdmi-stereo"}}, OutputTransport::hdmi},
        {{{"device.bus", "pci"}, {"device.profile.name", "analog-stereo"}}, OutputTransport::builtIn},
        {{{"device.form_factor", "internal"}}, OutputTransport::builtIn},
        {{{"device.class", "abstract"}}, OutputTransport::virtual_},
        {{{"device.api", "raop"}}, OutputTransport::airPlay},
        {{}, OutputTransport::other},
    };
    // Several properties can apply at once. A Bluetooth address wins over the "abstract" class,
    // which alone means virtual, and a PCI device is HDMI or built-in depending on its profile
    // name.
    for (const auto& c : cases) EXPECT_EQ(OutputTransports::fromSinkProperties(c.properties), c.expected);
}

TEST(OutputDeviceList, OrdersByGroupThenNameAndDropsBlankNames) {
    // USB, HDMI and other share one group after built-in and Bluetooth, which is why "Interface 9"
    // comes before "Interface 10" despite their different transports. Names made only of spaces or
    // tabs are dropped, leaving seven of nine.
    const auto ordered = OutputDeviceList::ordered({
        dev(1, "Zeta Virtual", OutputTransport::virtual_),
        dev(2, "TV", OutputTransport::hdmi),
        dev(3, "Interface 10", OutputTransport::usb),
        dev(4, "  ", OutputTransport::builtIn),
        dev(5, "Interface 9", OutputTransport::other),
        dev(6, "Headset", OutputTransport::bluetooth),
        dev(7, "Speakers", OutputTransport::builtIn),
        dev(8, " Aardvark", OutputTransport::usb),
        dev(9, "\t", OutputTransport::usb),
    });
    EXPECT_EQ(names(ordered), (std::vector<std::string>{"Speakers", "Headset", " Aardvark", "Interface 9", "Interface 10", "TV",
                                                        "Zeta Virtual"}));
}

TEST(OutputDeviceList, EqualGroupsAndNamesKeepInputOrder) {
    // "Out" and "out" tie once case is ignored, so the sort has to be stable to keep 1, 2, 3.
    const auto ordered = OutputDeviceList::ordered({dev(1, "Out", OutputTransport::usb), dev(2, "out", OutputTransport::hdmi),
                                                    dev(3, "Out", OutputTransport::other)});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].id, 1u);
    EXPECT_EQ(ordered[1].id, 2u);
    EXPECT_EQ(ordered[2].id, 3u);
    // Names order as the file browser orders them.
    const auto byName = OutputDeviceList::ordered({dev(1, "Out a10", OutputTransport::usb), dev(2, "out A2", OutputTransport::usb),
                                                   dev(3, "Out a02x", OutputTransport::usb)});
    // Comparing character by character would put a10 before A2; as numbers, 10 comes last.
    EXPECT_EQ(byName[0].id, 2u);
    EXPECT_EQ(byName[1].id, 3u);
    EXPECT_EQ(byName[2].id, 1u);
}

}  // namespace outputdevice_test
