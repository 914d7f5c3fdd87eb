#pragma once
#include <optional>
#include <string_view>

namespace tolvin {

enum class IslandSize { compact, big };

// Where the island size is kept in user defaults.
inline constexpr std::string_view islandSizeDefaultsKey = "island.size";

inline std::string_view rawValue(IslandSize size) { return size == IslandSize::big ? "big" : "compact"; }
inline std::optional<IslandSize> islandSizeFromRawValue(std::string_view raw) {
    if (raw == "big") return IslandSize::big;
    if (raw == "compact") return IslandSize::compact;
    return std::nullopt;
}

}  // namespace tolvin
