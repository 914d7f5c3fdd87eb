#pragma once
// Cover keys (a 64-bit FNV-1a of artist and album, or of the track id), the representative
// colour of a cover sample, and which thumbnails to delete to stay within a byte budget.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Diary/DiaryRecords.h"
#include "platform/foundation/Date.h"

namespace tolvin {

namespace DiaryCovers {

// 16 lower-case hexadecimal digits.
std::string key(std::string_view artist, std::string_view album, std::string_view trackID);

struct File {
    std::string key;
    std::int64_t bytes = 0;
    bool operator==(const File&) const = default;
};

using UseMap = std::unordered_map<std::string, platform::Date>;

// The keys whose files go: every file no record uses, then the least recently used ones
// (equal uses in key order) while the rest weighs more than `byteLimit`.
std::set<std::string> prune(const std::vector<File>& files, const UseMap& use, std::int64_t byteLimit);

// The budget the log keeps its thumbnails in: 48 MiB.
inline constexpr std::int64_t byteBudget = 48ll * 1024 * 1024;

}  // namespace DiaryCovers

namespace DiaryPalette {
// `rgba`: pixels of four bytes (red, green, blue, alpha). None when no pixel is visible.
std::optional<CoverColour> colour(std::span<const std::uint8_t> rgba);
}  // namespace DiaryPalette

}  // namespace tolvin
