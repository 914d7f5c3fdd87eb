#pragma once
// A script's reply as the players' scripting returns it: a typed value that
// may be a list of further values. The parsing of player replies reads it
// only through the accessors below, which coerce the way the players'
// scripting does (a number reads as text, a numeric text as a number...).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"

namespace tolvin {

using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCharCode(const char (&s)[5]) {
    return (FourCharCode(std::uint8_t(s[0])) << 24) | (FourCharCode(std::uint8_t(s[1])) << 16) |
           (FourCharCode(std::uint8_t(s[2])) << 8) | FourCharCode(std::uint8_t(s[3]));
}
std::string fourCharString(FourCharCode code);

struct Descriptor {
    enum class Kind { null, list, text, integer, real, boolean, typeCode, data };

    static constexpr FourCharCode typeNull = fourCharCode("null");
    static constexpr FourCharCode typeList = fourCharCode("list");
    static constexpr FourCharCode typeUnicodeText = fourCharCode("utxt");
    static constexpr FourCharCode typeUTF8Text = fourCharCode("utf8");
    static constexpr FourCharCode typeInteger = fourCharCode("long");
    static constexpr FourCharCode typeDouble = fourCharCode("doub");
    static constexpr FourCharCode typeBoolean = fourCharCode("bool");
    static constexpr FourCharCode typeTrue = fourCharCode("true");
    static constexpr FourCharCode typeFalse = fourCharCode("fals");
    static constexpr FourCharCode typeType = fourCharCode("type");
    static constexpr FourCharCode typeData = fourCharCode("tdta");
    static constexpr FourCharCode missingValueCode = fourCharCode("msng");

    Kind kind = Kind::null;
    FourCharCode type = typeNull;
    std::vector<Descriptor> items;  // list
    std::string text;               // text (UTF-8)
    std::int64_t integer = 0;       // integer
    double real = 0;                // real
    bool boolean = false;           // boolean
    FourCharCode code = 0;          // typeCode (e.g. missing value)
    platform::Data bytes;           // data

    static Descriptor null();
    static Descriptor list(std::vector<Descriptor> items);
    static Descriptor string(std::string text, FourCharCode type = typeUnicodeText);
    static Descriptor int64(std::int64_t value);
    static Descriptor number(double value);
    static Descriptor boolValue(bool value, FourCharCode type = typeBoolean);
    static Descriptor missingValue();
    static Descriptor rawData(platform::Data bytes, FourCharCode type = typeData);

    // 0 for anything that is not a list.
    std::size_t numberOfItems() const;
    // 1-based, as script lists are numbered; null when out of range.
    const Descriptor* item(std::size_t index) const;
    std::optional<std::string> stringValue() const;  // always valid UTF-8
    double doubleValue() const;  // 0 when it does not read as a number
    bool booleanValue() const;   // false when it does not read as a boolean
    FourCharCode descriptorType() const { return type; }
    platform::Data data() const;  // the value's own bytes

    bool operator==(const Descriptor&) const = default;
};

}  // namespace tolvin
