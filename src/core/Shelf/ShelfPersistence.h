#pragma once
// The shelf's pure rules: capacity, merging dropped files, making and re-resolving items, and
// the stored form of shelf.json.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/Shelf/ShelfItem.h"
#include "platform/foundation/FileManager.h"

namespace tolvin {

// Why loading failed: the file is not there, could not be read now, or holds no valid shelf.
class ShelfLoadError : public std::runtime_error {
public:
    enum class Kind { missing, unreadable, undecodable };
    ShelfLoadError(Kind kind, const std::string& what, std::error_code code = {})
        : std::runtime_error(what), kind(kind), code(code) {}
    Kind kind;
    std::error_code code;
};

// What re-resolving an item against the disk found.
struct ShelfResolution {
    enum class Status { present, missing, unknown };
    Status status = Status::unknown;
    ShelfItem item;         // brought up to date (identity) when present; as given otherwise
    bool replaced = false;  // present, but another file than the one stored
};

namespace ShelfPersistence {
inline constexpr std::size_t capacity = 24;

// New items first, then the existing ones; one entry per standardized path (first wins);
// at most `capacity`.
std::vector<ShelfItem> merging(const std::vector<ShelfItem>& existing, const std::vector<ShelfItem>& adding);
// A fresh item for a dropped file (identity recorded when the file can be looked at).
ShelfItem makeItem(const platform::URL& url, platform::Date now);
// Looks at the item's path: present (with its identity brought up to date), missing (only when
// the system says no such file), or unknown (any other error: the entry must be kept).
ShelfResolution resolve(const ShelfItem& item);

std::vector<ShelfItem> load(const std::filesystem::path& file);
// Creates the folder (0700), writes the file (0600) atomically. Throws platform::FileError or
// platform::json::JSONError.
void save(const std::vector<ShelfItem>& items, const std::filesystem::path& file);

platform::Data encode(const std::vector<ShelfItem>& items);
// Throws ShelfLoadError(undecodable).
std::vector<ShelfItem> decode(const platform::Data& bytes);
// "/a/./b/../c" → "/a/c".
std::string standardizedPath(const platform::URL& url);
}  // namespace ShelfPersistence

}  // namespace tolvin
