/*
 * Writes a cache entry as JSON and reads it back, judges its age and derives its file name from
 * the cache key. Reading checks the version, the date and the query before the optional record,
 * and gives nothing at the first failure instead of throwing.
 */
#include "core/Lyrics/LyricsCacheEntry.h"

#include <cmath>
#include <cstdio>

#include "core/Lyrics/LyricsCoding.h"
#include "platform/foundation/JSON.h"

namespace tolvin {

platform::Data LyricsCacheEntry::encoded() const {
    const auto date = savedAt.iso8601String();
    if (!date) throw LyricsDecodingError("savedAt cannot be written");
    nlohmann::json j = nlohmann::json::object();
    j["query"] = query;
    // No record means no key; decode takes a missing key and a null alike as an entry without a
    // record.
    if (record) j["record"] = *record;
    j["savedAt"] = *date;
    j["version"] = version;
    return platform::json::writeData(j, {.sortedKeys = true});
}

std::optional<LyricsCacheEntry> LyricsCacheEntry::decode(const platform::Data& data) {
    try {
        const nlohmann::json j = answer::parse(data);
        if (!j.is_object()) return std::nullopt;
        auto v = j.find("version");
        if (v == j.end() || !v->is_number_integer()) return std::nullopt;
        // Read as 64 bits so that the range is checked before the value is narrowed to int. It is
        // not compared with currentVersion here.
        const auto version = v->get<std::int64_t>();
        if (version < INT32_MIN || version > INT32_MAX) return std::nullopt;
        auto s = j.find("savedAt");
        if (s == j.end() || !s->is_string()) return std::nullopt;
        const auto savedAt = platform::Date::fromISO8601(s->get<std::string>());
        if (!savedAt) return std::nullopt;
        auto q = j.find("query");
        if (q == j.end()) return std::nullopt;
        LyricsCacheEntry entry(decodeLyricsQuery(*q), std::nullopt, *savedAt, static_cast<int>(version));
        auto r = j.find("record");
        if (r != j.end() && !r->is_null()) entry.record = decodeLyricsRecord(*r);
        return entry;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool LyricsCacheEntry::isFresh(platform::Date now, double lifetime) const {
    const double age = now - savedAt;
    if (std::isnan(age)) return false;
    // With a lifetime of 3600, ages from -300 up to but not including 3600 are fresh.
    if (age < -futureSkew) return false;
    return age < lifetime;
}

std::uint64_t LyricsCacheEntry::fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // As unsigned char, so that bytes above 0x7f are not sign-extended into the high bits of the
    // hash.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string LyricsCacheEntry::fileName(std::string_view cacheKey) {
    char buf[32];
    // Padding with zeros gives every name 16 hex digits plus the extension, 21 characters, which
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "%016llx.json", static_cast<unsigned long long>(fnv1a64(cacheKey)));
    return buf;
}

}  // namespace tolvin
