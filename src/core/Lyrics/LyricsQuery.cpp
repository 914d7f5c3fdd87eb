/*
 * Turns a track into the forms a lyrics lookup needs: title and artist stripped by regular
 * expressions, a folded form for comparison, and a cache key joined from these. strip does the
 * removal for both cleaners, primaryArtist cuts the cleaned artist further, and cacheKey
 * normalizes the results. Queries can also be hashed, and written to and read from JSON.
 */
#include "core/Lyrics/LyricsQuery.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "core/Lyrics/LyricsCoding.h"
#include "platform/text/Regex.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

const uc::RegexOptions kCaseless{.caseInsensitive = true};

// The decoration keywords of a title, as whole words.
#define TOLVIN_TITLE_KEYWORDS \
    "(feat\\.?|ft\\.?|featuring|with|remaster|remastered|live|mix|remix|edit|edition|version|mono|stereo|deluxe|bonus track)(?![\\p{L}])"

// Built on first use and applied in this order by strip: "Song (Live) - 2011 Remaster" loses the
// bracket to the second pattern and the dash suffix to the third, leaving "Song".
const std::vector<uc::Regex>& titlePatterns() {
    static const std::vector<uc::Regex> patterns = {
        uc::Regex(R"(\s*[\(\[](from|theme from|music from)\b[^\)\]]*[\)\]])", kCaseless),
        uc::Regex("\\s*[\\(\\[][^\\(\\)\\[\\]]*\\b" TOLVIN_TITLE_KEYWORDS "[^\\(\\)\\[\\]]*[\\)\\]]", kCaseless),
        uc::Regex("\\s+[-\u2013\u2014]\\s+[^-\u2013\u2014]*\\b" TOLVIN_TITLE_KEYWORDS ".*$", kCaseless),
        uc::Regex(R"(\s+(feat\.|ft\.|featuring)\s+.*$)", kCaseless),
    };
    return patterns;
}

// Here "with" counts only inside brackets, so an artist name containing the bare word stays whole.
const std::vector<uc::Regex>& artistPatterns() {
    static const std::vector<uc::Regex> patterns = {
        uc::Regex(R"(\s*[\(\[]\s*(feat\.?|ft\.?|featuring|with)\b[^\)\]]*[\)\]])", kCaseless),
        uc::Regex(R"(\s+(feat\.?|ft\.?|featuring)\s+.*$)", kCaseless),
    };
    return patterns;
}

std::string strip(std::string_view text, const std::vector<uc::Regex>& patterns) {
    std::string s(text);
    for (const uc::Regex& p : patterns) s = p.replacingAll(s, "");
    std::string collapsed = uc::collapseWhiteSpace(s);
    // When the patterns remove everything, as with a title that is just "(Live)", the original
    // text is kept so the lookup still has something to ask for.
    if (collapsed.empty()) return uc::collapseWhiteSpace(text);
    return collapsed;
}

}  // namespace

LyricsQuery::LyricsQuery(const Track& track)
    : title(track.title), artist(track.artist), album(track.album), duration(track.duration) {}

std::string LyricsQuery::cleanTitle(std::string_view t) { return strip(t, titlePatterns()); }

std::string LyricsQuery::cleanArtist(std::string_view a) { return strip(a, artistPatterns()); }

std::string LyricsQuery::primaryArtist(std::string_view a) {
    const std::string cleaned = cleanArtist(a);
    // s is a view into cleaned, which therefore has to outlive the loop.
    std::string_view s = cleaned;
    // Each cut leaves a shorter text for the next separator, so their order does not matter: "A &
    // B, C" becomes "A & B", then "A". The spaces around "x" keep names that merely contain the
    // letter whole.
    static const char* const separators[] = {", ", "; ", " & ", " x ", " X ", " / ", "\u3001", " vs. ", " vs "};
    for (const char* sep : separators) {
        const std::size_t at = s.find(sep);
        if (at != std::string_view::npos) s = s.substr(0, at);
    }
    s = uc::trimSpacesAndTabs(s);
    // A text that begins with a separator would leave nothing, so the uncut artist is returned.
    if (s.empty()) return cleaned;
    return std::string(s);
}

std::string LyricsQuery::normalize(std::string_view x) {
    const std::string folded =
        uc::fold(x, {.caseInsensitive = true, .diacriticInsensitive = true, .widthInsensitive = true});
    std::string spaced;
    spaced.reserve(folded.size() + 8);
    // decodeUTF8 advances i past one character, and the bytes from begin to i are copied as they
    // are. Other characters become spaces, so "AC/DC & Friends" ends as "ac dc and friends".
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t begin = i;
        const char32_t c = uc::decodeUTF8(folded, i);
        if (c == U'&') {
            spaced += " and ";
        } else if (uc::isLetter(c) || uc::isMark(c) || uc::isNumber(c)) {
            spaced.append(folded, begin, i - begin);
        } else {
            spaced += ' ';
        }
    }
    return uc::collapseWhiteSpace(spaced);
}

std::string roundedDecimal(double value) {
    const double r = std::round(value);
    // Also catches negative zero, which would print as "-0".
    if (r == 0) return "0";
    // The largest double has 309 digits before the point, so sign and digits fit.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 0);
    if (res.ec != std::errc()) return "0";
    return std::string(buf, res.ptr);
}

std::string LyricsQuery::durationBucket(double d) {
    // Not greater than 0 (NaN included) or infinite: no usable duration.
    if (!(d > 0) || !std::isfinite(d)) return "0";
    // Rounds to the nearest even second, halves upward: 213 and 214.9 both give 214, so small
    // differences between reported durations often share a cache entry.
    return roundedDecimal(2 * std::round(d / 2));
}

std::string LyricsQuery::cacheKey() const {
    // normalize turns "|" into a space, so the separator cannot occur inside a part. "Song (Live)"
    // by "A & B" at 213 seconds gives "a|song|214".
    return normalize(primaryArtist()) + "|" + normalize(cleanTitle()) + "|" + durationBucket(duration);
}

std::size_t LyricsQueryHash::operator()(const LyricsQuery& q) const {
    std::size_t h = std::hash<std::string>()(q.title);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(q.artist));
    mix(std::hash<std::string>()(q.album));
    // Equal queries must hash alike, and operator== holds -0 and 0 to be equal.
    mix(std::hash<double>()(q.duration + 0.0));  // -0 and 0 alike
    return h;
}

void to_json(nlohmann::json& j, const LyricsQuery& q) {
    j = nlohmann::json::object();
    j["album"] = q.album;
    j["artist"] = q.artist;
    j["duration"] = q.duration;
    j["title"] = q.title;
}

LyricsQuery decodeLyricsQuery(const nlohmann::json& j) {
    if (!j.is_object()) throw LyricsDecodingError("query: not an object");
    auto text = [&](const char* key) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) throw LyricsDecodingError(std::string("query: ") + key);
        return it->get<std::string>();
    };
    auto it = j.find("duration");
    if (it == j.end() || !it->is_number()) throw LyricsDecodingError("query: duration");
    return LyricsQuery(text("title"), text("artist"), text("album"), it->get<double>());
}

}  // namespace tolvin
