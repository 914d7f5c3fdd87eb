/*
 * Turns a service's JSON answers into records that can be parsed into lyrics. The answer helpers
 * read single fields and throw LyricsDecodingError on a wrong type. LRCLib builds request URLs
 * from a query and decodes replies into items; an item gives a candidate for matching and a record
 * that holds the texts. The record's constructor sorts those texts, also when a record is read
 * back from JSON, and lyrics() parses them on request.
 */
#include "core/Lyrics/LyricsSources.h"

#include <cmath>
#include <limits>

#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsCoding.h"
#include "core/Network/HostPolicy.h"
#include "platform/foundation/JSON.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

const std::vector<LyricsSource>& LyricsSources::allCases() {
    static const std::vector<LyricsSource> all = {LyricsSource::lrclib, LyricsSource::netease};
    return all;
}

// These names are written into encoded records, so changing one makes decodeLyricsRecord refuse
// records written before. lyricsSourceFromRawValue has to list the same names.
std::string_view rawValue(LyricsSource source) {
    return source == LyricsSource::lrclib ? "lrclib" : "netease";
}

std::optional<LyricsSource> lyricsSourceFromRawValue(std::string_view raw) {
    if (raw == "lrclib") return LyricsSource::lrclib;
    if (raw == "netease") return LyricsSource::netease;
    return std::nullopt;
}

// Stops at the first character that is neither white space nor a line break and returns the text
// whole, with its surrounding blanks.
std::optional<std::string> nilIfBlank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = uc::decodeUTF8(text, i);
        if (!uc::isWhiteSpace(c) && !uc::isLineBreak(c)) return std::string(text);
    }
    return std::nullopt;
}

std::optional<std::string> nilIfBlank(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    if (!nilIfBlank(std::string_view(*text))) return std::nullopt;
    return text;
}

SyncedText classifySynced(std::string_view text) {
    switch (LRC::classify(text)) {
        case LRC::Shape::timed: return SyncedText::timed;
        case LRC::Shape::instrumental: return SyncedText::instrumental;
        case LRC::Shape::untimed: break;
    }
    return SyncedText::untimed;
}

bool isTimedLRC(std::string_view text) { return classifySynced(text) == SyncedText::timed; }

LyricsRecord::LyricsRecord(LyricsSource source, std::string sourceID, std::string title, std::string artist,
                           std::optional<double> duration, std::optional<std::string> synced,
                           std::optional<std::string> plain, bool instrumental)
    : source(source), sourceID(std::move(sourceID)), title(std::move(title)), artist(std::move(artist)),
      duration(duration), synced(nilIfBlank(std::move(synced))), plain(nilIfBlank(std::move(plain))),
      instrumental(instrumental) {
    // The parameter of the same name has been moved from and hides the member, so this-> is needed
    // here.
    if (this->synced) {
        const SyncedText kind = classifySynced(*this->synced);
        if (kind == SyncedText::instrumental) this->instrumental = true;
        // Only timed text stays in synced. An untimed text is dropped, not moved to plain, and an
        // instrumental one lives on as the flag.
        if (kind != SyncedText::timed) this->synced.reset();
    }
}

Lyrics LyricsRecord::lyrics(double d) const {
    // The flag wins over any text the record holds.
    if (instrumental) return Lyrics::instrumental();
    // The caller's duration counts if it is positive; 0, a negative value or NaN falls back to the
    // record's own, and to 0 if there is none.
    const double D = d > 0 ? d : duration.value_or(0);
    if (synced) {
        // A text of blank stamped lines parses as instrumental, but says nothing about the song:
        // the plain text decides then.
        Lyrics parsed = LRC::parse(*synced, D);
        if (!parsed.lines.empty()) return parsed;
        if (parsed.kind == LyricsKind::instrumental && classifySynced(*synced) == SyncedText::instrumental) {
            return parsed;
        }
    }
    if (plain) return LRC::parse(*plain, D);
    return Lyrics{};
}

// Absent optionals are left out rather than written as null; the decoder reads both the same way.
void to_json(nlohmann::json& j, const LyricsRecord& r) {
    j = nlohmann::json::object();
    j["artist"] = r.artist;
    if (r.duration) j["duration"] = *r.duration;
    j["instrumental"] = r.instrumental;
    if (r.plain) j["plain"] = *r.plain;
    j["source"] = std::string(rawValue(r.source));
    j["sourceID"] = r.sourceID;
    if (r.synced) j["synced"] = *r.synced;
    j["title"] = r.title;
}

LyricsRecord decodeLyricsRecord(const nlohmann::json& j) {
    if (!j.is_object()) throw LyricsDecodingError("record: not an object");
    // answer::text throws by itself on a wrong type and gives none for a missing or null field, so
    // this adds the refusal of those two.
    auto required = [&](const char* key) {
        auto v = answer::text(j, key);
        if (!v) throw LyricsDecodingError(std::string("record: ") + key);
        return *v;
    };
    const auto source = lyricsSourceFromRawValue(required("source"));
    if (!source) throw LyricsDecodingError("record: unknown source");
    const auto instrumental = answer::boolean(j, "instrumental");
    if (!instrumental) throw LyricsDecodingError("record: instrumental");
    // Going through the constructor applies the blank and timing checks again, so a stored synced
    // text that no longer classifies as timed is dropped.
    return LyricsRecord(*source, required("sourceID"), required("title"), required("artist"),
                        answer::number(j, "duration"), answer::text(j, "synced"), answer::text(j, "plain"),
                        *instrumental);
}

// Only the values are percent-encoded, so an "&" in a title cannot start a new parameter. Host,
// path and keys are inserted as given and must already be in URL form.
std::optional<platform::URL> makeURL(std::string_view host, std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& items) {
    std::string s = "https://";
    s += host;
    s += path;
    s += '?';
    bool first = true;
    for (const auto& [key, value] : items) {
        if (!first) s += '&';
        first = false;
        s += key;
        s += '=';
        s += platform::percentEncode(value, platform::PercentEncodeSet::unreserved);
    }
    return platform::URL::parse(s);
}

namespace answer {

nlohmann::json parse(const platform::Data& body) {
    std::string error;
    auto parsed = platform::json::parseSorted(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                                              &error);
    if (!parsed) throw LyricsDecodingError("not JSON: " + error);
    return std::move(*parsed);
}

namespace {
// Treats an explicit null like a missing field. The pointer leads into object, so it holds only
// while object lives unchanged.
const nlohmann::json* present(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}
}  // namespace

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    const auto* v = present(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw LyricsDecodingError(std::string(key) + ": not a string");
    return v->get<std::string>();
}

std::optional<double> number(const nlohmann::json& object, const char* key) {
    const auto* v = present(object, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) throw LyricsDecodingError(std::string(key) + ": not a number");
    return v->get<double>();
}

std::optional<bool> boolean(const nlohmann::json& object, const char* key) {
    const auto* v = present(object, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throw LyricsDecodingError(std::string(key) + ": not a Boolean");
    return v->get<bool>();
}

std::string identifier(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) throw LyricsDecodingError("not an object");
    const auto* v = present(object, key);
    if (!v) throw LyricsDecodingError(std::string(key) + ": missing");
    // The unsigned test has to come first, because is_number_integer is also true for unsigned
    // values, and reading one above the signed maximum as signed would change it.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw LyricsDecodingError(std::string(key) + ": out of range");
        return std::to_string(u);
    }
    if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
    if (v->is_number_float()) {
        // A whole real within 64 bits reads as that integer; the range test comes before any
        // conversion.
        const double d = v->get<double>();
        // The upper bound is strict because 2^63 is exact as a double but one more than the
        // largest signed 64-bit integer; converting it would be undefined.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return std::to_string(static_cast<std::int64_t>(d));
    }
    throw LyricsDecodingError(std::string(key) + ": not an integer");
}

}  // namespace answer

namespace LRCLib {

const std::string& host() { return ServiceHosts::lrclib; }

std::optional<platform::URL> getURL(const LyricsQuery& q) {
    // No usable duration, NaN and infinity included: no exact-match request.
    if (!(q.duration > 0) || !std::isfinite(q.duration)) return std::nullopt;
    // Title and artist go out cleaned, and the duration as whole seconds, so 213.4 is sent as 213.
    std::vector<std::pair<std::string, std::string>> items = {
        {"track_name", q.cleanTitle()},
        {"artist_name", q.primaryArtist()},
        {"duration", roundedDecimal(q.duration)},
    };
    if (!q.album.empty()) items.emplace_back("album_name", q.cleanAlbum());
    return makeURL(host(), "/api/get", items);
}

// Sends no duration, so it also works for a song where getURL gives none.
std::optional<platform::URL> searchURL(const LyricsQuery& q) {
    return makeURL(host(), "/api/search", {{"track_name", q.cleanTitle()}, {"artist_name", q.primaryArtist()}});
}

LyricsRecord Item::record() const {
    return LyricsRecord(LyricsSource::lrclib, id, trackName.value_or(""), artistName.value_or(""), duration,
                        syncedLyrics, plainLyrics, instrumental.value_or(false));
}

LyricsCandidate Item::candidate() const {
    LyricsCandidate c;
    c.id = id;
    c.title = trackName.value_or("");
    c.artist = artistName.value_or("");
    c.album = albumName.value_or("");
    c.duration = duration;
    // Follows the same sorting as the LyricsRecord constructor, so the flags set here agree with
    // what record() will hold. Blank synced text counts as untimed.
    const SyncedText synced = syncedLyrics && nilIfBlank(std::string_view(*syncedLyrics))
                                  ? classifySynced(*syncedLyrics)
                                  : SyncedText::untimed;
    c.hasSynced = synced == SyncedText::timed;
    c.hasPlain = plainLyrics && nilIfBlank(std::string_view(*plainLyrics));
    c.isInstrumental = instrumental.value_or(false) || synced == SyncedText::instrumental;
    return c;
}

// Only the id is required. The other fields may be missing or null, but a wrong type throws.
Item decodeItem(const nlohmann::json& j) {
    if (!j.is_object()) throw LyricsDecodingError("item: not an object");
    Item item;
    item.id = answer::identifier(j, "id");
    item.trackName = answer::text(j, "trackName");
    item.artistName = answer::text(j, "artistName");
    item.albumName = answer::text(j, "albumName");
    item.duration = answer::number(j, "duration");
    item.instrumental = answer::boolean(j, "instrumental");
    item.plainLyrics = answer::text(j, "plainLyrics");
    item.syncedLyrics = answer::text(j, "syncedLyrics");
    return item;
}

Item decodeGet(const platform::Data& body) { return decodeItem(answer::parse(body)); }

std::vector<Item> decodeSearch(const platform::Data& body) {
    const nlohmann::json j = answer::parse(body);
    if (!j.is_array()) throw LyricsDecodingError("search: not an array");
    std::vector<Item> items;
    items.reserve(j.size());
    // One malformed element throws and so refuses the whole answer; an empty array gives an empty
    // list.
    for (const auto& e : j) items.push_back(decodeItem(e));
    return items;
}

}  // namespace LRCLib

}  // namespace tolvin
