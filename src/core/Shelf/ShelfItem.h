#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

namespace tolvin {

// The file system's identity of a file, kept beside its path so that a file replaced under the
// same name is noticed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file on the shelf.
struct ShelfItem {
    platform::UUID id;
    platform::URL url;
    std::optional<platform::Data> bookmark;  // opaque reference data; none made on this system
    platform::Date addedAt;
    std::optional<FileIdentity> identity;

    std::string displayName() const { return url.lastPathComponent(); }
    friend bool operator==(const ShelfItem&, const ShelfItem&) = default;
};

}  // namespace tolvin
