/*
 * Converts the lyrics model to JSON and back. Writing nests by argument type, so a Lyrics writes
 * its lines and each line its words; the decoders go down the same levels by calling one another.
 * They read through small helpers that throw LyricsDecodingError on a missing or mistyped key, so
 * the caller gets a whole value or an exception. Extra keys are ignored.
 */
#include "core/Lyrics/LyricsCoding.h"

#include <cmath>

namespace tolvin {

void to_json(nlohmann::json& j, const LyricWord& w) {
    j = nlohmann::json{{"text", w.text}, {"start", w.start}, {"end", w.end}};
}

void to_json(nlohmann::json& j, const LyricLine& l) {
    // Calling list() makes a pending estimate, so estimated words are written out like tagged
    // ones.
    j = nlohmann::json{{"text", l.text}, {"start", l.start}, {"end", l.end}, {"words", l.words.list()},
                       {"wordsAreTimed", l.wordsAreTimed}};
}

void to_json(nlohmann::json& j, const Lyrics& l) {
    j = nlohmann::json{{"kind", std::string(rawValue(l.kind))}, {"lines", l.lines}, {"metadata", l.metadata},
                       {"fileOffset", l.fileOffset}};
}

namespace {

// The result refers into j, which must outlive it. The object check comes first because find on
// another type merely finds nothing, which would be reported as a missing key.
const nlohmann::json& field(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) throw LyricsDecodingError("expected an object");
    const auto it = j.find(key);
    if (it == j.end()) throw LyricsDecodingError(std::string("missing key \"") + key + "\"");
    return *it;
}

std::string text(const nlohmann::json& j, const char* key) {
    const nlohmann::json& v = field(j, key);
    if (!v.is_string()) throw LyricsDecodingError(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}

// Integers count as numbers too, so 12 reads as 12.0. The finite check is for values built in
// memory, as JSON text cannot spell NaN or infinity.
double number(const nlohmann::json& j, const char* key) {
    const nlohmann::json& v = field(j, key);
    if (!v.is_number()) throw LyricsDecodingError(std::string("\"") + key + "\" is not a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw LyricsDecodingError(std::string("\"") + key + "\" is not finite");
    return d;
}

const nlohmann::json& array(const nlohmann::json& j, const char* key) {
    const nlohmann::json& v = field(j, key);
    // Without this check the callers' loops would also run over an object's values, or once over a
    // single scalar.
    if (!v.is_array()) throw LyricsDecodingError(std::string("\"") + key + "\" is not an array");
    return v;
}

}  // namespace

LyricWord decodeLyricWord(const nlohmann::json& j) {
    return LyricWord{text(j, "text"), number(j, "start"), number(j, "end")};
}

LyricLine decodeLyricLine(const nlohmann::json& j) {
    LyricLine l;
    l.text = text(j, "text");
    l.start = number(j, "start");
    l.end = number(j, "end");
    // A new line's words are ready and empty, so push_back adds to them without starting an
    // estimate.
    for (const auto& w : array(j, "words")) l.words.push_back(decodeLyricWord(w));
    const nlohmann::json& timed = field(j, "wordsAreTimed");
    if (!timed.is_boolean()) throw LyricsDecodingError("\"wordsAreTimed\" is not a boolean");
    l.wordsAreTimed = timed.get<bool>();
    return l;
}

Lyrics decodeLyrics(const nlohmann::json& j) {
    Lyrics l;
    const auto kind = lyricsKindFromRawValue(text(j, "kind"));
    // An unknown kind fails the whole decode rather than falling back to plain.
    if (!kind) throw LyricsDecodingError("unknown lyrics kind");
    l.kind = *kind;
    for (const auto& line : array(j, "lines")) l.lines.push_back(decodeLyricLine(line));
    const nlohmann::json& meta = field(j, "metadata");
    if (!meta.is_object()) throw LyricsDecodingError("\"metadata\" is not an object");
    for (const auto& [k, v] : meta.items()) {
        if (!v.is_string()) throw LyricsDecodingError("metadata value is not a string");
        l.metadata[k] = v.get<std::string>();
    }
    l.fileOffset = number(j, "fileOffset");
    return l;
}

}  // namespace tolvin
