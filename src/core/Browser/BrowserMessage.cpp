/*
 * Turns the bytes of one extension message into a checked value, and a player command into bytes
 * for a tab. An incoming message passes through three stages: the size check, wire() reading JSON
 * into a loosely typed record, then decode() choosing by version and type. A state message goes on
 * to BrowserMediaState::fromWire, which limits its texts and numbers and asks BrowserSites which
 * site the page belongs to. Essential fields that fail throw a BrowserMessageError, while optional
 * ones fall back to empty, zero or absent. No state is kept between calls.
 */
#include "core/Browser/BrowserMessage.h"

#include <cmath>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace uni = platform::unicode;
using Kind = BrowserMessageError::Kind;

const char* caseName(BrowserMessageError::Kind kind) {
    switch (kind) {
        case Kind::unsupportedVersion: return "unsupportedVersion";
        case Kind::unknownType: return "unknownType";
        case Kind::siteNotAllowed: return "siteNotAllowed";
        case Kind::tooLarge: return "tooLarge";
        case Kind::malformed: return "malformed";
        case Kind::badTab: return "badTab";
        case Kind::badURL: return "badURL";
        case Kind::missingTitle: return "missingTitle";
    }
    // Reached when kind holds a value outside the enumerators, which the switch leaves unhandled.
    return "malformed";
}

// The case name becomes what(), so the details in version and text have to be read from the
// fields.
BrowserMessageError::BrowserMessageError(Kind k, std::int64_t v, std::string t)
    : std::runtime_error(caseName(k)), kind(k), version(v), text(std::move(t)) {}

namespace {

// Category Z, U+000A to U+000D and U+0085.
bool isTitleTrim(char32_t c) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto g = uni::generalCategory(c);
    return g == uni::GeneralCategory::spaceSeparator || g == uni::GeneralCategory::lineSeparator ||
           g == uni::GeneralCategory::paragraphSeparator;
}

// Trims by whole scalars from both ends. The decoders move i and j past a scalar, and begin or end
// takes over that position once the scalar proves trimmable, so the first kept scalar stays whole.
// Text made up entirely of trimmable scalars gives an empty string.
std::string trimTitle(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        std::size_t i = begin;
        if (!isTitleTrim(uni::decodeUTF8(s, i))) break;
        begin = i;
    }
    while (end > begin) {
        std::size_t j = end;
        if (!isTitleTrim(uni::decodeUTF8Backward(s, j))) break;
        end = j;
    }
    return std::string(s.substr(begin, end - begin));
}

std::size_t characterCount(std::string_view s) {
    return uni::graphemeCount(s);
}

// A URL no longer than `maxCharacters` whose scheme is one of `schemes`; absent otherwise.
std::optional<platform::URL> checkedURL(const std::string& text, std::size_t maxCharacters,
                                        std::initializer_list<std::string_view> schemes) {
    // A character takes at least one byte, so a text whose byte size is within the limit needs no
    // count. The slower grapheme count runs for longer texts, which may still fit because one
    // character can take several bytes.
    if (text.size() > maxCharacters && characterCount(text) > maxCharacters) return std::nullopt;
    auto url = platform::URL::parse(text);
    if (!url || !url->scheme()) return std::nullopt;
    for (auto s : schemes)
        if (*url->scheme() == s) return url;  // the parser lower-cases schemes
    return std::nullopt;
}

// The read overloads return false when the key is present with the wrong type. An absent key or a
// null returns true and leaves out untouched, so the caller sees it as empty.
template <class J>
bool read(const J& object, const char* key, std::optional<std::string>& out) {
    auto* m = platform::json::member(object, key);
    if (!m || m->is_null()) return true;
    if (!m->is_string()) return false;
    out = m->template get<std::string>();
    return true;
}
template <class J>
bool read(const J& object, const char* key, std::optional<double>& out) {
    auto* m = platform::json::member(object, key);
    if (!m || m->is_null()) return true;
    if (!m->is_number()) return false;
    out = m->template get<double>();
    return true;
}
template <class J>
bool read(const J& object, const char* key, std::optional<bool>& out) {
    auto* m = platform::json::member(object, key);
    if (!m || m->is_null()) return true;
    if (!m->is_boolean()) return false;
    out = m->template get<bool>();
    return true;
}

// Absent means the bytes are not a JSON object, type is not a string, or a known field has the
// wrong type. The values themselves are judged later, by decode and fromWire.
std::optional<BrowserWire> wire(const std::uint8_t* bytes, std::size_t size) {
    const auto doc = platform::json::parse(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!doc || !doc->is_object()) return std::nullopt;
    BrowserWire w;
    auto* type = platform::json::member(*doc, "type");
    if (!type || !type->is_string()) return std::nullopt;
    w.type = type->get<std::string>();
    if (auto* v = platform::json::member(*doc, "v"); v && !v->is_null()) {
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            // A number beyond the signed range is held at INT64_MAX, so decode reports it as an
            // unsupported version and not as malformed.
            w.v = u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
        } else if (v->is_number_integer()) {
            w.v = v->get<std::int64_t>();
        } else if (v->is_number_float()) {
            // A whole real ("1.0") is read as that integer.
            const double d = v->get<double>();
            // 1.0 passes and becomes 1, while 1.5 is refused. The bound lies below 2^63 (about
            // 9.22e18), which keeps the cast defined, and NaN and infinity fail the condition too.
            if (!(d == std::floor(d) && std::fabs(d) < 9.0e18)) return std::nullopt;
            w.v = static_cast<std::int64_t>(d);
        } else {
            return std::nullopt;
        }
    }
    // Every field is type-checked whatever the message type is, so a hello whose muted is a string
    // is malformed as well.
    if (!read(*doc, "tab", w.tab) || !read(*doc, "agent", w.agent) || !read(*doc, "version", w.version) ||
        !read(*doc, "url", w.url) || !read(*doc, "title", w.title) || !read(*doc, "artist", w.artist) ||
        !read(*doc, "album", w.album) || !read(*doc, "artwork", w.artwork) || !read(*doc, "duration", w.duration) ||
        !read(*doc, "position", w.position) || !read(*doc, "playing", w.playing) || !read(*doc, "muted", w.muted))
        return std::nullopt;
    return w;
}

}  // namespace

// Filters first and counts afterwards, so removed scalars do not use up the allowance. A line
// break is a control scalar and goes without a space in its place: "a", newline, "b" becomes "ab".
std::string BrowserMessage::clip(std::string_view text, std::size_t n) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = uni::decodeUTF8(text, i);
        const auto g = uni::generalCategory(c);
        if (g == uni::GeneralCategory::control || g == uni::GeneralCategory::format) continue;
        // Source bytes that decode to the replacement character are not copied; the character's
        // own encoding is written in their place.
        if (c == uni::replacementCharacter) uni::appendUTF8(kept, c);
        else kept.append(text.substr(at, i - at));
    }
    if (kept.size() <= n) return kept;  // n bytes hold at most n characters
    const auto pieces = uni::graphemes(kept);
    if (pieces.size() <= n) return kept;
    // More than n pieces exist here, so pieces[n] is valid, and its start is where the first n
    // characters end. With n = 2, "abc" is cut at offset 2. The offset must be taken before the
    // resize because the pieces point into kept.
    const auto end = static_cast<std::size_t>(pieces[n].data() - kept.data());
    kept.resize(end);
    return kept;
}

std::string BrowserMessage::validTab(const std::optional<std::string>& tab) {
    // The size test bounds the id before the scan. Since '/' is refused, the first '/' in a
    // BrowserTabs key always ends the connection number.
    if (!tab || tab->empty() || tab->size() > 32) throw BrowserMessageError(Kind::badTab);
    for (char c : *tab)
        if (!((c >= '0' && c <= '9') || c == ':')) throw BrowserMessageError(Kind::badTab);
    return *tab;
}

// The order of the checks decides which error is reported when several things are wrong: tab, page
// URL, site, then title.
BrowserMediaState BrowserMediaState::fromWire(const BrowserWire& w) {
    BrowserMediaState s;
    s.tab = BrowserMessage::validTab(w.tab);
    if (!w.url) throw BrowserMessageError(Kind::badURL);
    // http is let through here although BrowserSites::site takes https alone, so an http page is
    // reported as siteNotAllowed with its host and not as badURL.
    auto page = checkedURL(*w.url, 4096, {"https", "http"});
    if (!page) throw BrowserMessageError(Kind::badURL);
    auto site = BrowserSites::site(*page);
    if (!site) throw BrowserMessageError(Kind::siteNotAllowed, 0, page->host().value_or(""));
    s.pageURL = std::move(*page);
    s.site = std::move(*site);
    // Trimming follows clipping because the cut may leave a space at the end. A title that is
    // absent, or blank once this is done, counts as missing.
    s.title = trimTitle(BrowserMessage::clip(w.title.value_or(""), maxTitle));
    if (s.title.empty()) throw BrowserMessageError(Kind::missingTitle);
    s.artist = trimTitle(BrowserMessage::clip(w.artist.value_or(""), maxArtist));
    s.album = trimTitle(BrowserMessage::clip(w.album.value_or(""), maxArtist));
    // Artwork is optional: a URL that is too long, unparsable or not https leaves it absent and
    // the message still stands.
    if (w.artwork) s.artworkURL = checkedURL(*w.artwork, 2048, {"https"});
    const double d = w.duration.value_or(0);
    // Zero stands for an unknown length, which covers absent, negative, non-finite and over-long
    // values.
    s.duration = (std::isfinite(d) && d > 0 && d <= maxDuration) ? d : 0;
    double p = w.position.value_or(0);
    if (!std::isfinite(p) || p < 0) p = 0;
    // With a duration of 200, a position of 250 becomes 200. With an unknown duration it stays
    // 250, and the ceiling is maxDuration.
    s.position = std::min(p, s.duration > 0 ? s.duration : maxDuration);
    s.isPlaying = w.playing.value_or(false);
    s.isMuted = w.muted.value_or(false);
    return s;
}

// The size is checked before parsing, so oversized input costs no parse. Version comes before
// type, so a new type sent under another version is reported as unsupportedVersion and not as
// unknownType.
BrowserMessage BrowserMessage::decode(const std::uint8_t* bytes, std::size_t size) {
    if (size > maxBytes) throw BrowserMessageError(Kind::tooLarge);
    const auto w = wire(bytes, size);
    if (!w) throw BrowserMessageError(Kind::malformed);
    // A missing version is reported as 0, the same as an explicit 0.
    if (!w->v) throw BrowserMessageError(Kind::unsupportedVersion, 0);
    if (*w->v != version) throw BrowserMessageError(Kind::unsupportedVersion, *w->v);
    if (w->type == "hello")
        return {BrowserHello{clip(w->agent.value_or(""), 64), clip(w->version.value_or(""), 32)}};
    if (w->type == "gone") return {Gone{validTab(w->tab)}};
    if (w->type == "state") return {BrowserMediaState::fromWire(*w)};
    // The type is text from the sender, so it is clipped before it travels in the error.
    throw BrowserMessageError(Kind::unknownType, 0, clip(w->type, 32));
}

const char* BrowserCommand::rawValue(Action a) {
    switch (a) {
        case Action::toggle: return "toggle";
        case Action::seek: return "seek";
        case Action::skip: return "skip";
        case Action::focus: return "focus";
    }
    return "toggle";
}

std::optional<BrowserCommand::Action> BrowserCommand::actionFromRawValue(std::string_view text) {
    // Matching against rawValue keeps each spelling in one place, and it is case-sensitive. A new
    // action must be added to this list as well as to the switch, or its name will not be
    // recognised.
    for (auto a : {Action::toggle, Action::seek, Action::skip, Action::focus})
        if (text == rawValue(a)) return a;
    return std::nullopt;
}

std::optional<BrowserCommand> BrowserCommand::from(const PlayerCommand& command, const std::string& tab,
                                                   double skipInterval) {
    using K = PlayerCommand::Kind;
    switch (command.kind) {
        case K::playPause: return BrowserCommand{tab, Action::toggle, std::nullopt};
        // A negative target becomes 0, and so does NaN, because the comparison is false for it.
        case K::seek: return BrowserCommand{tab, Action::seek, command.seconds >= 0 ? command.seconds : 0.0};
        // Direction is carried by the sign: with an interval of 10, next sends 10 and previous
        // sends -10.
        case K::nextTrack: return BrowserCommand{tab, Action::skip, skipInterval};
        case K::previousTrack: return BrowserCommand{tab, Action::skip, -skipInterval};
        case K::setShuffle:
        case K::setRepeat:
        case K::setLiked: return std::nullopt;
    }
    return std::nullopt;
}

// An exception while building or writing turns into empty data, so callers test for emptiness and
// need no handler.
platform::Data BrowserCommand::encoded() const {
    try {
        platform::json::Json j = platform::json::Json::object();
        j["v"] = 1;
        j["type"] = "command";
        j["tab"] = tab;
        j["action"] = rawValue(action);
        // JSON has no form for NaN or infinity, so such a value is left out and the rest of the
        // command is still written.
        if (value && std::isfinite(*value)) j["value"] = *value;
        platform::json::WriteOptions options;
        options.sortedKeys = true;
        options.escapeSlashes = false;
        return platform::json::writeData(j, options);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tolvin
