#pragma once
// The shelf against the disk: making and re-resolving items by the files' identity, and
// loading and saving shelf.json (its stored form is core/Shelf/ShelfPersistence).
#include <filesystem>
#include <vector>

#include "core/Shelf/ShelfPersistence.h"

namespace tolvin::ShelfFiles {

// A fresh item for a dropped file (identity recorded when the file can be looked at).
ShelfItem makeItem(const platform::URL& url, platform::Date now);
// Looks at the item's path: present (with its identity brought up to date), missing (only when
// the system says no such file), or unknown (any other error: the entry must be kept).
ShelfResolution resolve(const ShelfItem& item);

std::vector<ShelfItem> load(const std::filesystem::path& file);
// Creates the folder (0700), writes the file (0600) atomically. Throws platform::FileError or
// platform::json::JSONError.
void save(const std::vector<ShelfItem>& items, const std::filesystem::path& file);

}  // namespace tolvin::ShelfFiles
