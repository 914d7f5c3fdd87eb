#pragma once
// Bytes, and the small conversions every layer needs for them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A byte buffer. Plain vector so it moves cheaply and compares by value.
using Data = std::vector<std::uint8_t>;

// The bytes of a string, unchanged (no encoding step: std::string already holds UTF-8).
Data dataFromString(std::string_view text);

// The bytes as a string. With `requireUTF8` the result is absent when the bytes are not
// valid UTF-8 (as a decoder that checks its input would answer); otherwise bytes are copied as-is.
std::optional<std::string> stringFromData(const Data& data, bool requireUTF8 = true);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, so the text can go anywhere text goes.
std::string repairUTF8(std::string_view bytes);

// Standard base64 (RFC 4648, with padding).
std::string base64Encode(const Data& data);
// Absent on any character outside the alphabet or bad padding; ASCII whitespace is skipped.
std::optional<Data> base64Decode(std::string_view text);
// The same without skipping anything: a space or line break anywhere makes it absent.
std::optional<Data> base64DecodeStrict(std::string_view text);

// Lower-case hex, two digits a byte.
std::string hexString(const Data& data);

}  // namespace platform
