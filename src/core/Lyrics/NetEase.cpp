/*
 * Makes the two requests and turns their answers into candidates and one LyricsRecord. The chosen
 * candidate must be handed to decodeLyric along with the body, because the record's id, title,
 * artist and duration come from it and not from the lyric answer. Missing or null parts count as
 * empty, while a container of the wrong type throws.
 */
#include "core/Lyrics/NetEase.h"

#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsCoding.h"
#include "core/Network/HostPolicy.h"
#include "platform/text/Regex.h"
#include "platform/text/Unicode.h"

namespace tolvin::NetEase {

namespace uc = platform::unicode;

const std::string& host() { return ServiceHosts::netease; }

std::optional<platform::URL> searchURL(const LyricsQuery& q) {
    return makeURL(host(), "/api/search/get",
                   {{"s", q.cleanTitle() + " " + q.primaryArtist()}, {"type", "1"}, {"limit", "10"}, {"offset", "0"}});
}

std::optional<platform::URL> lyricURL(std::string_view id) {
    return makeURL(host(), "/api/song/lyric/v1", {{"id", std::string(id)}, {"lv", "1"}});
}

namespace {

// Treats an absent key and a null alike. The pointer leads into object, so the parsed root has to
// outlive it.
const nlohmann::json* present(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// An optional nested object: absent or null is none; anything but an object fails.
const nlohmann::json* objectAt(const nlohmann::json& parent, const char* key) {
    const auto* v = present(parent, key);
    if (v && !v->is_object()) throw LyricsDecodingError(std::string(key) + ": not an object");
    return v;
}

const nlohmann::json* arrayAt(const nlohmann::json& parent, const char* key) {
    const auto* v = present(parent, key);
    if (v && !v->is_array()) throw LyricsDecodingError(std::string(key) + ": not an array");
    return v;
}

}  // namespace

std::vector<LyricsCandidate> decodeSearch(const platform::Data& body) {
    const nlohmann::json root = answer::parse(body);
    if (!root.is_object()) throw LyricsDecodingError("search: not an object");
    std::vector<LyricsCandidate> out;
    // An answer without result or songs is an empty list, not an error.
    const auto* result = objectAt(root, "result");
    if (!result) return out;
    const auto* songs = arrayAt(*result, "songs");
    if (!songs) return out;
    out.reserve(songs->size());
    for (const auto& song : *songs) {
        if (!song.is_object()) throw LyricsDecodingError("song: not an object");
        LyricsCandidate c;
        c.id = answer::identifier(song, "id");
        c.title = answer::text(song, "name").value_or("");
        if (const auto* artists = arrayAt(song, "artists")) {
            for (const auto& a : *artists) {
                if (!a.is_object()) throw LyricsDecodingError("artist: not an object");
                if (auto name = answer::text(a, "name")) {
                    // The comma waits until a name is there, so a nameless artist leaves no stray
                    // one: A, none, B gives "A, B".
                    if (!c.artist.empty()) c.artist += ", ";
                    c.artist += *name;
                }
            }
        }
        if (const auto* album = objectAt(song, "album")) c.album = answer::text(*album, "name").value_or("");
        // Milliseconds to seconds: 215000 becomes 215.
        if (auto ms = answer::number(song, "duration")) c.duration = *ms / 1000;
        // Nothing in the search answer is read to learn whether lyrics exist; decodeLyric finds
        // out later.
        c.hasSynced = true;
        c.hasPlain = true;
        c.isInstrumental = false;
        out.push_back(std::move(c));
    }
    return out;
}

std::string filterCredits(std::string_view text) {
    // Matches a line that, after blanks and bracketed stamps, starts with one of these roles
    // followed by a plain or full-width colon. "[00:01.00]Producer: X" is dropped; "[00:01.00]My
    // producer said: hi" stays.
    static const uc::Regex credit(
        "^\\s*(\\[[^\\]]*\\]\\s*)*(作词|作詞|作曲|编曲|編曲|制作人|製作人|监制|混音|母带|录音|和声|吉他|贝斯|鼓|出品|词|曲|"
        "lyricist|lyrics by|composer|composed by|arranger|arranged by|producer|produced by)\\s*[:：]",
        {.caseInsensitive = true});
    std::string out;
    bool first = true;
    auto take = [&](std::string_view line) {
        if (credit.search(line)) return;
        // Testing out.empty() would not do: a blank first line leaves out empty, yet the next line
        // still needs a break before it.
        if (!first) out += '\n';
        first = false;
        out += line;
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // decodeUTF8 moves i past the character, so at marks the start of the break and i the
        // start of the next line, however many bytes the break has.
        const char32_t c = uc::decodeUTF8(text, i);
        if (uc::isLineBreak(c)) {
            take(text.substr(start, at - start));
            start = i;
        }
    }
    // The rest after the last break; it is empty when the text ends in one, which keeps that final
    // break.
    take(text.substr(start));
    return out;
}

LyricsRecord decodeLyric(const platform::Data& body, const LyricsCandidate& candidate) {
    const nlohmann::json root = answer::parse(body);
    if (!root.is_object()) throw LyricsDecodingError("lyric: not an object");
    std::string text;
    if (const auto* lrc = objectAt(root, "lrc")) text = answer::text(*lrc, "lyric").value_or("");
    const bool nolyric = answer::boolean(root, "nolyric").value_or(false);
    (void)answer::boolean(root, "uncollected");  // read for its type only

    // Text from outside is repaired once here, so the stored and shown text is valid UTF-8.
    const std::string joined = filterCredits(uc::isValidUTF8(text) ? text : uc::repairUTF8(text));
    // Stamped lines that are all blank are neither timed nor instrumental: no lyrics.
    const LRC::Shape shape = LRC::classify(joined);
    std::optional<std::string> synced, plain;
    if (shape == LRC::Shape::timed) synced = joined;
    // plain needs both checks to agree. A timed text fills synced alone, and the other shapes
    // leave both unset.
    if (shape == LRC::Shape::untimed && LRC::parse(joined).kind == LyricsKind::plain) plain = joined;
    return LyricsRecord(LyricsSource::netease, candidate.id, candidate.title, candidate.artist, candidate.duration,
                        std::move(synced), std::move(plain), nolyric || shape == LRC::Shape::instrumental);
}

}  // namespace tolvin::NetEase
