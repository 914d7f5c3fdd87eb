#pragma once
// The shelf's pure rules: capacity, merging dropped files, and the stored form of shelf.json.
// Making, re-resolving, loading and saving items against the disk is app/Shelf/ShelfFiles.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/Shelf/ShelfItem.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"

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
platform::Data encode(const std::vector<ShelfItem>& items);
// Throws ShelfLoadError(undecodable).
std::vector<ShelfItem> decode(const platform::Data& bytes);
// "/a/./b/../c" → "/a/c".
std::string standardizedPath(const platform::URL& url);
}  // namespace ShelfPersistence

}  // namespace tolvin
