/*
 * Pins down how two readers treat imperfect text: base64 in a strict and a lenient form, and the
 * top-level entries of an XML property list. Both tests work on literals and touch no files.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Data.h"
#include "platform/foundation/InfoPlist.h"

namespace base64_strict_test {

using platform::base64Decode;
using platform::base64DecodeStrict;
using platform::Data;

// The lenient reader passes over spaces, tabs and line breaks but is no looser otherwise: missing
// padding, padding in the middle and a foreign character fail in both. Empty text is valid and
// gives zero bytes, which is not the same as no value.
TEST(Base64Strict, RefusesWhatTheLenientReaderSkips) {
    struct Case {
        std::string text;
        std::optional<Data> strict;
        std::optional<Data> lenient;
    } cases[] = {
        {"AAEC", Data{0, 1, 2}, Data{0, 1, 2}},
        {"AAE=", Data{0, 1}, Data{0, 1}},
        {"", Data{}, Data{}},
        {"AA EC", std::nullopt, Data{0, 1, 2}},
        {"AAEC\n", std::nullopt, Data{0, 1, 2}},
        {"\tAAEC", std::nullopt, Data{0, 1, 2}},
        {"AAE", std::nullopt, std::nullopt},
        {"AA=C", std::nullopt, std::nullopt},
        {"AAE*", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64DecodeStrict(c.text), c.strict);
        EXPECT_EQ(base64Decode(c.text), c.lenient);
    }
}

TEST(InfoPlist, ReadsTopLevelEntries) {
    // Entities are decoded in keys as well as values. The text breaks off inside the last string,
    // and the entries before it must survive that.
    const auto info = platform::parseInfo(
        "<plist><dict><key>CFBundleIdentifier</key><string>app.vantor.mac</string>"
        "<key>A&amp;B</key><string>&lt;x&gt;</string><key>N</key><integer>99999999999999999999</integer>"
        "<key>T</key><true/><key>Unclosed</key><string>x");
    EXPECT_EQ(platform::plistString(info, "CFBundleIdentifier"), "app.vantor.mac");
    EXPECT_EQ(platform::plistString(info, "A&B"), "<x>");
    // The number is 10^20 - 1, while a signed 64-bit integer ends near 9.2 × 10^18.
    EXPECT_EQ(platform::plistFind(info, "N"), nullptr) << "beyond 64 bits: skipped";
    EXPECT_EQ(platform::plistBool(info, "T"), true);
    EXPECT_EQ(platform::plistFind(info, "Unclosed"), nullptr);
}

}  // namespace base64_strict_test
