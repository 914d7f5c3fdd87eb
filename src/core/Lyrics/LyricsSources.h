#pragma once
// The two lyrics services, what one service entry says about a song before
// parsing (a record), and the LRCLIB side: request addresses, answer shapes,
// records and match candidates.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Lyrics/Lyrics.h"
#include "core/Lyrics/LyricsMatch.h"
#include "core/Lyrics/LyricsQuery.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

namespace tolvin {

enum class LyricsSource { lrclib, netease };

namespace LyricsSources {
const std::vector<LyricsSource>& allCases();
}
std::string_view rawValue(LyricsSource source);
std::optional<LyricsSource> lyricsSourceFromRawValue(std::string_view raw);

// The text itself when something other than whitespace and line breaks is left after trimming.
std::optional<std::string> nilIfBlank(std::optional<std::string> text);
std::optional<std::string> nilIfBlank(std::string_view text);

// What LRC text from a "synced" field turns out to be once parsed: timed lines, the
// instrumental mark (instrumental markers only), or nothing timed at all (stamped lines that
// are all blank included). Found without a whole parse.
enum class SyncedText { timed, instrumental, untimed };
SyncedText classifySynced(std::string_view text);
// Only text that parses into timed lines counts as synced: a record never keeps "synced" text
// that would show as untimed or empty, so junk never wins a lookup or is cached as found.
bool isTimedLRC(std::string_view text);

struct LyricsRecord {
    LyricsSource source = LyricsSource::lrclib;
    std::string sourceID;
    std::string title;
    std::string artist;
    std::optional<double> duration;
    std::optional<std::string> synced;  // never blank; always parses into timed lines
    std::optional<std::string> plain;   // never blank
    bool instrumental = false;

    LyricsRecord() = default;
    // Blank texts are dropped, and a synced text that holds no timed line too; synced text made
    // only of timed instrumental markers sets the instrumental mark instead.
    LyricsRecord(LyricsSource source, std::string sourceID, std::string title, std::string artist,
                 std::optional<double> duration, std::optional<std::string> synced, std::optional<std::string> plain,
                 bool instrumental);

    bool hasSynced() const { return synced.has_value(); }
    bool isUsable() const { return instrumental || synced || plain; }

    // The lyrics for a track of duration d (seconds; 0 or less: use the record's own).
    Lyrics lyrics(double d) const;

    bool operator==(const LyricsRecord&) const = default;
};

// Keys whose value is absent are left out. Decoding throws LyricsDecodingError.
void to_json(nlohmann::json& j, const LyricsRecord& r);
LyricsRecord decodeLyricsRecord(const nlohmann::json& j);

// "https://" host path "?" key=value&... with every value percent-encoded (unreserved kept).
std::optional<platform::URL> makeURL(std::string_view host, std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& items);

// Reading answers the way a strict decoder does: a key absent or null is absent; a value of
// another type fails the whole answer with LyricsDecodingError.
namespace answer {
nlohmann::json parse(const platform::Data& body);
std::optional<std::string> text(const nlohmann::json& object, const char* key);
std::optional<double> number(const nlohmann::json& object, const char* key);
std::optional<bool> boolean(const nlohmann::json& object, const char* key);
// Required; an integer (or a whole real) within 64 bits, as decimal text.
std::string identifier(const nlohmann::json& object, const char* key);
}  // namespace answer

namespace LRCLib {

const std::string& host();
std::optional<platform::URL> getURL(const LyricsQuery& q);
std::optional<platform::URL> searchURL(const LyricsQuery& q);

struct Item {
    std::string id;  // decimal
    std::optional<std::string> trackName;
    std::optional<std::string> artistName;
    std::optional<std::string> albumName;
    std::optional<double> duration;
    std::optional<bool> instrumental;
    std::optional<std::string> plainLyrics;
    std::optional<std::string> syncedLyrics;

    LyricsRecord record() const;
    LyricsCandidate candidate() const;

    bool operator==(const Item&) const = default;
};

Item decodeItem(const nlohmann::json& j);
Item decodeGet(const platform::Data& body);
std::vector<Item> decodeSearch(const platform::Data& body);

}  // namespace LRCLib

}  // namespace tolvin
