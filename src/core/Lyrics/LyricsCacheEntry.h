#pragma once
// One file of the lyrics cache: the answer to one query (a record, or none for
// "nothing was found"), when it was saved, and its format version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Lyrics/LyricsQuery.h"
#include "core/Lyrics/LyricsSources.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

namespace tolvin {

struct LyricsCacheEntry {
    static constexpr int currentVersion = 1;
    // An entry dated this far in the future (the clock was set back since it was written) is
    // no longer trusted: with a date ahead of now it would stay fresh for as long as the jump.
    static constexpr double futureSkew = 300;

    int version = currentVersion;
    platform::Date savedAt;
    LyricsQuery query;
    std::optional<LyricsRecord> record;

    LyricsCacheEntry() = default;
    LyricsCacheEntry(LyricsQuery query, std::optional<LyricsRecord> record, platform::Date savedAt,
                     int version = currentVersion)
        : version(version), savedAt(savedAt), query(std::move(query)), record(std::move(record)) {}

    bool operator==(const LyricsCacheEntry&) const = default;

    // Sorted keys, no pretty printing, dates as ISO 8601 in whole seconds. Throws when the entry
    // cannot be written (a date or number that is not finite).
    platform::Data encoded() const;
    // Absent for anything that is not a well-formed entry.
    static std::optional<LyricsCacheEntry> decode(const platform::Data& data);

    // Age = now - savedAt; fresh while 0 <= age + futureSkew and age < lifetime.
    bool isFresh(platform::Date now, double lifetime) const;

    // FNV-1a 64 of the key's UTF-8 bytes, as "%016llx.json".
    static std::string fileName(std::string_view cacheKey);
    static std::uint64_t fnv1a64(std::string_view bytes);
};

}  // namespace tolvin
