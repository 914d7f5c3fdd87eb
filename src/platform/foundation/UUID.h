#pragma once
// 128-bit identifiers: random version 4, printed upper-case in 8-4-4-4-12 groups.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh random (version 4, variant 1) identifier from the kernel's random source.
    static UUID random();
    // Reads 8-4-4-4-12 hex groups in either letter case; anything else is absent.
    static std::optional<UUID> parse(std::string_view text);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string uuidString() const;

    friend auto operator<=>(const UUID&, const UUID&) = default;
    friend bool operator==(const UUID&, const UUID&) = default;
};

}  // namespace platform

template <>
struct std::hash<platform::UUID> {
    std::size_t operator()(const platform::UUID& u) const noexcept;
};
