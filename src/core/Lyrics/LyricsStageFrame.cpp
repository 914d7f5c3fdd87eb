/*
 * Writes a stage frame as text and reads it back in one forward pass. `parse` drives a small
 * cursor that alternates numbers with fixed punctuation and gives up at the first mismatch, so it
 * never backtracks.
 */
#include "core/Lyrics/LyricsStageFrame.h"

#include <charconv>
#include <cmath>

namespace tolvin::LyricsStageFrame {

namespace {
// The shortest text that reads back as the same number ("960", "12.5").
void appendNumber(std::string& out, double v) {
    if (v == 0) v = 0;  // no "-0"
    char buffer[32];
    // Without a precision argument, `to_chars` gives the shortest text that round-trips,
    // independent of locale.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    if (ec == std::errc()) out.append(buffer, end);
    else out += '0';
}

struct Reader {
    std::string_view s;
    std::size_t at = 0;

    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    }
    bool literal(char c) {
        blanks();
        if (at >= s.size() || s[at] != c) return false;
        ++at;
        return true;
    }
    std::optional<double> number() {
        blanks();
        // from_chars takes no leading '+', and no "inf" or "nan" is accepted below.
        double v = 0;
        // `from_chars` doesn't skip leading blanks, hence the call above. Exponents are accepted:
        // "1e3" reads as 1000.
        auto [end, ec] = std::from_chars(s.data() + at, s.data() + s.size(), v, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(v) || std::abs(v) > limit) return std::nullopt;
        at = std::size_t(end - s.data());
        return v;
    }
    bool done() {
        blanks();
        return at == s.size();
    }
};
}  // namespace

std::string string(const platform::Rect& frame) {
    std::string out = "{{";
    appendNumber(out, frame.minX());
    out += ", ";
    appendNumber(out, frame.minY());
    out += "}, {";
    appendNumber(out, frame.size.width);
    out += ", ";
    appendNumber(out, frame.size.height);
    out += "}}";
    return out;
}

std::optional<platform::Rect> parse(std::string_view text) {
    Reader r{text};
    double v[4];
    if (!r.literal('{') || !r.literal('{')) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        auto n = r.number();
        if (!n) return std::nullopt;
        // What must follow each number. Every character goes through `literal`, which skips blanks
        // first, so "} , {" passes as well as "}, {".
        v[i] = *n;
        const char* after[] = {",", "},{", ",", "}}"};
        for (const char* c = after[i]; *c; ++c)
            if (!r.literal(*c)) return std::nullopt;
    }
    // Trailing text other than spaces and tabs fails the reading, as does a zero or negative width
    // or height.
    if (!r.done() || !(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
    return platform::Rect(v[0], v[1], v[2], v[3]);
}

}  // namespace tolvin::LyricsStageFrame
