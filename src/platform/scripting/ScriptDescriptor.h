#pragma once
// A script's reply value: a typed value (text, number, boolean, type code, raw
// bytes) or a list of further values, each with its four-character type code.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace platform {

constexpr std::uint32_t scriptTypeCode(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

struct ScriptDescriptor {
    enum class Kind { null, list, text, integer, real, boolean, typeCode, data };

    Kind kind = Kind::null;
    std::uint32_t type = scriptTypeCode("null");
    std::vector<ScriptDescriptor> items;  // list
    std::string text;                     // text, UTF-8
    std::int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::uint32_t code = 0;  // typeCode; 'msng' is the missing value
    Data bytes;              // data

    static ScriptDescriptor list(std::vector<ScriptDescriptor> items);
    static ScriptDescriptor string(std::string text);
    static ScriptDescriptor int64(std::int64_t value);
    static ScriptDescriptor number(double value);
    static ScriptDescriptor boolValue(bool value);
    static ScriptDescriptor missingValue();
    static ScriptDescriptor rawData(Data bytes, std::uint32_t type = scriptTypeCode("tdta"));

    bool operator==(const ScriptDescriptor&) const = default;
};

}  // namespace platform
