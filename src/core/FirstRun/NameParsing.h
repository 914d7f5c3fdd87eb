#pragma once
// What the first-run name parsers share: how free text is cleaned and read as a number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin::first_run {

// ASCII lower case, then spaces and tabs (not line breaks) trimmed from both ends.
std::string cleanedName(std::string_view text);
// An optional "+" or "-" then only decimal digits, within the 64-bit range; else absent.
std::optional<std::int64_t> decimalInteger(std::string_view text);

}  // namespace tolvin::first_run
