/*
 * Checks how value types turn into text and back: bytes as Base64, UTF-8 and hex, dates as ISO
 * 8601, and UUIDs in their hyphenated form. Each test stands alone and mostly works through
 * tables, with SCOPED_TRACE naming the entry that failed. Accepted inputs are followed by near
 * misses, for which the parsers must return an empty optional instead of a best guess.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"

namespace valuestest {

using namespace platform;

namespace {

TEST(Data, Base64Table) {
    // The lengths run through every remainder modulo three: "f" needs two padding characters, "fo"
    // one and "foo" none.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64Encode(dataFromString(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), dataFromString(plain));
    }
    Data all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    // A line break inside the text is skipped, while other foreign characters such as "!" are
    // refused below.
    EXPECT_EQ(base64Decode("Zm9v\nYmFy"), dataFromString("foobar"));
    // "Zh==" differs from the valid "Zg==" only in bits that a single byte does not use. Those
    // leftover bits must be zero, so that each byte string has one accepted spelling.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!", "Zg==Zg==", "Zh==", "=Zg="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base64Decode(bad));
    }
}

TEST(Data, UTF8CheckingAndRepair) {
    EXPECT_TRUE(isValidUTF8("plain \xE2\x82\xAC \xF0\x9F\x8E\xB5"));
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(isValidUTF8(bad));
        EXPECT_TRUE(isValidUTF8(repairUTF8(bad)));
    }
    // One bad byte becomes the three-byte replacement character, so repaired text can be longer
    // than its input.
    EXPECT_EQ(repairUTF8("a\xFFz"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(stringFromData(dataFromString("h\xC3\xA9")), "h\xC3\xA9");
    EXPECT_FALSE(stringFromData(Data{0x68, 0xFF}));
    // With strict checking off, the two bytes pass through as they are; a repair would have made
    // four.
    EXPECT_EQ(stringFromData(Data{0x68, 0xFF}, false)->size(), 2u);
    EXPECT_EQ(hexString(Data{0x00, 0xAB, 0x10}), "00ab10");
}

TEST(Date, ReferenceDateArithmetic) {
    auto d = Date::fromReferenceDate(0);
    EXPECT_EQ(d.secondsSince1970, 978307200.0);
    EXPECT_EQ(d.iso8601String(), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(Date{978307260.5}.sinceReferenceDate(), 60.5);
    EXPECT_EQ((d + 10).timeIntervalSince(d), 10);
    EXPECT_EQ((d + 10) - d, 10);
    EXPECT_LT(d, d + 1);
    EXPECT_EQ(Date::distantFuture().iso8601String(), "4001-01-01T00:00:00Z");
    // The right side is an optional, and an empty one compares less than any date, so a failed
    // parse would fail this check too.
    EXPECT_LT(Date::distantPast(), Date::fromISO8601("0001-01-01T00:00:00Z"));
}

TEST(Date, ISO8601Table) {
    // Fractions round down to the earlier second: -0.5 gives 23:59:59 of the previous day, where
    // cutting towards zero would give midnight.
    const std::pair<double, const char*> written[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1715000000.9, "2024-05-06T12:53:20Z"},  // fraction dropped
        {-0.5, "1969-12-31T23:59:59Z"},
    };
    for (const auto& [t, text] : written) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Date{t}.iso8601String(), text);
    }
    EXPECT_FALSE(Date{NAN}.iso8601String());
    EXPECT_FALSE(Date{1e300}.iso8601String());

    EXPECT_EQ(Date::fromISO8601("2024-05-06T12:53:20Z"), Date{1715000000});
    // The offset is subtracted to reach UTC: 14:53:20 at +02:00 is 12:53:20Z.
    EXPECT_EQ(Date::fromISO8601("2024-05-06T14:53:20+02:00"), Date{1715000000});
    EXPECT_EQ(Date::fromISO8601("2024-05-06T07:53:20-0500"), Date{1715000000});
    // Fractions are accepted only when the second argument asks for them; the same text without it
    // is among the refused ones below.
    EXPECT_EQ(Date::fromISO8601("2024-05-06T12:53:20.25Z", true), Date{1715000000.25});
    for (const char* bad : {"2024-05-06T12:53:20.25Z", "2024-05-06 12:53:20Z", "2024-02-30T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2024-05-06T24:00:00Z", "2024-05-06T12:53:20", "2024-5-6T1:2:3Z",
                            "2024-05-06T12:53:20Zjunk", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Date::fromISO8601(bad));
    }
}

TEST(UUID, RandomVersion4AndTextForm) {
    std::set<UUID> seen;
    for (int i = 0; i < 200; ++i) {
        auto u = UUID::random();
        // The upper half of byte 6 carries the version, and the top two bits of byte 8 must be 10,
        // the standard variant.
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        auto s = u.uuidString();
        EXPECT_EQ(s.size(), 36u);
        for (char c : s) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
        EXPECT_EQ(UUID::parse(s), u);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
    auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Letter case is ignored on input, whereas output is uppercase.
    EXPECT_EQ(UUID::parse("E621e1F8-c36C-495a-93Fc-0C247a3E6e5f"), parsed);
    for (const char* bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5", "g621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                            "e621e1f8-c36c-495a-93fc_0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5G",
                            "e621e1f8-c36c-495a-93fc-0c247a3e6e-f", "\xe6" "21e1f8-c36c-495a-93fc-0c247a3e6e5f",
                            "e621e1f8-c36c-495a-93fc-0c247a3e6e5\x7f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5 "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UUID::parse(bad));
    }
    // Both values are fixed, so this comparison does not depend on the random generator.
    EXPECT_NE(std::hash<UUID>{}(*parsed), std::hash<UUID>{}(UUID{}));
}

}  // namespace

}  // namespace valuestest
