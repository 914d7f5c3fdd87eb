#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tolvin {

// The size the island opens at.
enum class IslandSize { compact, big };

inline constexpr std::array<IslandSize, 2> allIslandSizes = {IslandSize::compact, IslandSize::big};

// Where the island size is kept in user defaults.
inline constexpr std::string_view islandSizeDefaultsKey = "island.size";

inline std::string_view rawValue(IslandSize size) { return size == IslandSize::big ? "big" : "compact"; }
inline std::optional<IslandSize> islandSizeFromRawValue(std::string_view raw) {
    if (raw == "big") return IslandSize::big;
    if (raw == "compact") return IslandSize::compact;
    return std::nullopt;
}
inline std::string_view title(IslandSize size) { return size == IslandSize::big ? "Big" : "Compact"; }
// Trimmed and case-blind: "compact" or "big".
std::optional<IslandSize> islandSizeNamed(std::string_view name);
// Big only while the big-island feature is active.
inline bool opensBig(IslandSize size, bool bigIslandActive) { return size == IslandSize::big && bigIslandActive; }

// How the player page shows the song's artwork.
enum class IslandPlayerCover { cover, vinyl };

inline constexpr std::array<IslandPlayerCover, 2> allIslandPlayerCovers = {IslandPlayerCover::cover,
                                                                          IslandPlayerCover::vinyl};
inline constexpr std::string_view islandPlayerCoverDefaultsKey = "island.playerCover";

inline std::string_view rawValue(IslandPlayerCover cover) {
    return cover == IslandPlayerCover::vinyl ? "vinyl" : "cover";
}
inline std::optional<IslandPlayerCover> islandPlayerCoverFromRawValue(std::string_view raw) {
    if (raw == "cover") return IslandPlayerCover::cover;
    if (raw == "vinyl") return IslandPlayerCover::vinyl;
    return std::nullopt;
}
inline std::string_view title(IslandPlayerCover cover) { return cover == IslandPlayerCover::vinyl ? "Record" : "Cover"; }
// Trimmed and case-blind; also "art", "artwork", "record" and "disc".
std::optional<IslandPlayerCover> islandPlayerCoverNamed(std::string_view name);

}  // namespace tolvin
