#include "core/Lyrics/LRC.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Lyrics/LyricsText.h"
#include "core/Lyrics/WordTiming.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;
namespace lt = lyricstext;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// Up to 15 digits fit a double exactly, and their value divided by a power of
// ten is the correctly rounded decimal, as from_chars would give it.
constexpr std::size_t exactDigits = 15;
constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A run of digits of any length as a double; none when it does not fit.
std::optional<double> wholeNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s.size() <= exactDigits) {
        std::uint64_t v = 0;
        for (char c : s) {
            if (!isDigit(c)) return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        return static_cast<double>(v);
    }
    if (!allDigits(s)) return std::nullopt;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Digits with at most one decimal point and at least one digit ("12", "12.",
// "12.5", ".5"). No sign, no exponent.
std::optional<double> unsignedDecimal(std::string_view s) {
    const std::size_t dot = s.find('.');
    std::string_view intPart = s.substr(0, dot);
    std::string_view fracPart = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (!intPart.empty() && !allDigits(intPart)) return std::nullopt;
    if (!fracPart.empty() && !allDigits(fracPart)) return std::nullopt;
    if (intPart.empty() && fracPart.empty()) return std::nullopt;
    // "12." reads as "12"; from_chars wants digits after the point.
    if (fracPart.empty()) s = intPart;
    if (intPart.size() + fracPart.size() <= exactDigits) {
        std::uint64_t m = 0;
        for (char c : intPart) m = m * 10 + static_cast<unsigned>(c - '0');
        for (char c : fracPart) m = m * 10 + static_cast<unsigned>(c - '0');
        return static_cast<double>(m) / powersOfTen[fracPart.size()];
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> secondsPart(std::string_view s) {
    const auto v = unsignedDecimal(s);
    if (!v || *v < 0 || *v >= 60) return std::nullopt;
    return v;
}

// A time moved by the file's offset: never below 0, never infinite.
double shifted(double time, double offset) {
    const double r = time - offset;
    if (!(r > 0)) return 0;
    return r > DBL_MAX ? DBL_MAX : r;
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isASCIILetters(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// The longest marker is a few dozen bytes; longer text is never one.
constexpr std::size_t maxMarkerBytes = 64;

bool isMarker(std::string_view collapsed) {
    if (collapsed.size() > maxMarkerBytes) return false;
    return LRC::instrumentalMarkers().count(uc::lowercased(collapsed)) != 0;
}

// Length in bytes of a line break starting at text[i], or 0.
inline std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto c2 = static_cast<unsigned char>(text[i + 2]);
        if (c2 == 0xA8 || c2 == 0xA9) return 3;
    }
    return 0;
}

constexpr auto mayStartLineBreak = [] {
    std::array<bool, 256> t{};
    for (int c = 0x0A; c <= 0x0D; ++c) t[c] = true;
    t[0xC2] = t[0xE2] = true;
    return t;
}();

constexpr std::uint64_t highBits = 0x8080808080808080ull;

std::uint64_t load8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// Whether none of eight bytes can start a line break: all ASCII and none below 0x0E.
bool quietBlock(std::uint64_t x) {
    return (x & highBits) == 0 && ((x - 0x0E0E0E0E0E0E0E0Eull) & ~x & highBits) == 0;
}

// Calls fn(line, number) for every line of the text, empty ones included.
template <class F>
void forEachLine(std::string_view text, F&& fn) {
    int number = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i + 8 <= text.size() && quietBlock(load8(text.data() + i))) {
            i += 8;
            continue;
        }
        // Only a few bytes can start a line break.
        if (!mayStartLineBreak[static_cast<unsigned char>(text[i])]) {
            ++i;
            continue;
        }
        const std::size_t br = lineBreakLength(text, i);
        if (br == 0) {
            ++i;
            continue;
        }
        fn(text.substr(start, i - start), number++);
        i += br;
        start = i;
    }
    fn(text.substr(start), number);
}

std::string_view dropLeadingSpacesAndTabs(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (!lt::isSpaceOrTab(lt::next(s, j))) break;
        i = j;
    }
    return s.substr(i);
}

char32_t lastScalar(std::string_view s) {
    std::size_t e = s.size();
    return lt::previous(s, e);
}

// The leading tags of a trimmed line: onStamp(seconds) and onTag(key, value)
// for each group taken, in order; returns the body.
template <class OnStamp, class OnTag>
std::string_view takeLeadingTags(std::string_view line, OnStamp&& onStamp, OnTag&& onTag) {
    std::string_view rest = line;
    bool taken = false;
    while (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']', 1);
        if (close == std::string_view::npos) break;
        const std::string_view content = rest.substr(1, close - 1);
        if (const auto stamp = LRC::parseTimestamp(content)) {
            onStamp(*stamp);
        } else {
            const std::size_t colon = content.find(':');
            if (colon == std::string_view::npos) break;
            const std::string_view key = lt::trimSpacesAndTabs(content.substr(0, colon));
            if (!isASCIILetters(key)) break;
            onTag(lowerASCII(key), lt::trimSpacesAndTabs(content.substr(colon + 1)));
        }
        taken = true;
        rest = dropLeadingSpacesAndTabs(rest.substr(close + 1));
    }
    return taken ? rest : line;
}

// A byte-order mark (U+FEFF) that opens the text is no part of it.
std::string_view withoutBOM(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// Whether the bytes are well-formed UTF-8, ASCII read eight bytes at a time.
bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        if (i + 8 <= n && (load8(s.data() + i) & highBits) == 0) {
            i += 8;
            continue;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > n || !uc::isValidUTF8(s.substr(i, length))) return false;
        i += length;
    }
    return true;
}

// The text as valid UTF-8 without its byte-order mark; `repaired` holds it when it had to change.
std::string_view cleanText(std::string_view input, std::string& repaired) {
    if (isValidUTF8(input)) return withoutBOM(input);
    repaired = uc::repairUTF8(input);
    return withoutBOM(repaired);
}

// One pass over the lines: metadata, stamped entries and (when asked) plain candidates.
struct Scan {
    std::map<std::string, std::string> metadata;
    std::vector<LRC::Entry> entries;
    std::vector<std::string_view> candidates;  // trimmed lines, collapsed when they are used
};

Scan scanLines(std::string_view text) {
    Scan scan;
    forEachLine(text, [&](std::string_view raw, int number) {
        const std::string_view trimmed = lt::trimSpacesAndTabs(raw);
        if (trimmed.empty()) return;
        bool stamped = false, tagged = false;
        const std::size_t first = scan.entries.size();
        const std::string_view body = takeLeadingTags(
            trimmed,
            [&](double stamp) {
                stamped = true;
                scan.entries.push_back({stamp, number, {}});
            },
            [&](std::string key, std::string_view value) {
                tagged = true;
                scan.metadata[std::move(key)] = std::string(value);
            });
        for (std::size_t k = first; k < scan.entries.size(); ++k) scan.entries[k].body = body;
        if (!stamped && !tagged) scan.candidates.push_back(trimmed);
    });
    return scan;
}

double offsetSeconds(const std::map<std::string, std::string>& metadata) {
    if (const auto it = metadata.find("offset"); it != metadata.end()) {
        return LRC::parseOffsetMilliseconds(it->second).value_or(0) / 1000;
    }
    return 0;
}

// Entries shifted by the offset and in time order (file order within a time), with, for each,
// the first later time greater than its own.
std::vector<std::optional<double>> arrange(std::vector<LRC::Entry>& entries, double offset) {
    for (LRC::Entry& e : entries) e.time = shifted(e.time, offset);
    const auto before = [](const LRC::Entry& a, const LRC::Entry& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.order < b.order;
    };
    // Files are nearly always in time order already.
    if (!std::is_sorted(entries.begin(), entries.end(), before)) {
        std::stable_sort(entries.begin(), entries.end(), before);
    }
    const std::size_t n = entries.size();
    std::vector<std::optional<double>> nextTime(n);
    for (std::size_t i = n; i-- > 1;) {
        nextTime[i - 1] = entries[i].time > entries[i - 1].time ? std::optional<double>(entries[i].time) : nextTime[i];
    }
    return nextTime;
}

// The shown text of a body: word tags removed, whitespace collapsed.
std::string bodyText(std::string_view body, double offset);

}  // namespace

const std::unordered_set<std::string>& LRC::instrumentalMarkers() {
    static const std::unordered_set<std::string> markers{
        "\u266A",
        "\u266B",
        "\u266C",
        "\u2669",
        "\u266A\u266A",
        "instrumental",
        "(instrumental)",
        "[instrumental]",
        "instrumental only",
        "\u7EAF\u97F3\u4E50\uFF0C\u8BF7\u6B23\u8D4F",
        "\u7EAF\u97F3\u4E50,\u8BF7\u6B23\u8D4F",
        "\u7EAF\u97F3\u4E50, \u8BF7\u6B23\u8D4F",
        "\u6B64\u6B4C\u66F2\u4E3A\u6CA1\u6709\u586B\u8BCD\u7684\u7EAF\u97F3\u4E50\uFF0C\u8BF7\u60A8\u6B23\u8D4F",
    };
    return markers;
}

namespace {

// The usual "m:ss.xx" (digits, one colon, seconds with at most one point and
// no more digits than fit exactly): true with its value. False says nothing;
// the full reading decides then.
bool quickTimestamp(std::string_view s, double& out) {
    const char* p = s.data();
    const char* const e = p + s.size();
    std::uint64_t minutes = 0, m = 0;
    std::size_t minuteDigits = 0, intDigits = 0, fracDigits = 0;
    for (; p < e && isDigit(*p); ++p, ++minuteDigits) minutes = minutes * 10 + static_cast<unsigned>(*p - '0');
    if (minuteDigits == 0 || minuteDigits > exactDigits || p == e || *p != ':') return false;
    for (++p; p < e && isDigit(*p); ++p, ++intDigits) m = m * 10 + static_cast<unsigned>(*p - '0');
    if (p < e && *p == '.') {
        for (++p; p < e && isDigit(*p); ++p, ++fracDigits) m = m * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p != e || intDigits + fracDigits == 0 || intDigits + fracDigits > exactDigits) return false;
    const double seconds = static_cast<double>(m) / powersOfTen[fracDigits];
    if (!(seconds < 60)) return false;
    out = static_cast<double>(minutes) * 60 + seconds;
    return true;
}

}  // namespace

std::optional<double> LRC::parseTimestamp(std::string_view text) {
    if (double quick; quickTimestamp(text, quick)) return quick;
    const std::string_view s = lt::trimSpacesAndTabs(text);
    if (s.empty()) return std::nullopt;
    std::string_view parts[3];
    std::size_t count = 0, from = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size()) {
            const char c = s[i];
            if (c == '.' || isDigit(c)) continue;
            if (c != ':') return std::nullopt;
        }
        if (count == 3) return std::nullopt;
        parts[count++] = s.substr(from, i - from);
        from = i + 1;
    }
    double value = 0;
    if (count == 2) {
        const auto m = wholeNumber(parts[0]);
        const auto sec = secondsPart(parts[1]);
        if (!m || !sec) return std::nullopt;
        value = *m * 60 + *sec;
    } else if (count == 3) {
        const std::string_view third = parts[2];
        const auto first = wholeNumber(parts[0]);
        const auto second = wholeNumber(parts[1]);
        const bool hundredths = third.find('.') == std::string_view::npos && (third.size() == 2 || third.size() == 3) &&
                                allDigits(third) && second && *second <= 59 && first && parts[0].size() >= 2;
        if (hundredths) {
            const double fraction = *wholeNumber(third) / (third.size() == 2 ? 100.0 : 1000.0);
            value = *first * 60 + *second + fraction;
        } else {
            const auto sec = secondsPart(third);
            if (!first || !second || !sec) return std::nullopt;
            value = *first * 3600 + *second * 60 + *sec;
        }
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> LRC::parseOffsetMilliseconds(std::string_view value) {
    std::string_view s = lt::trimSpacesAndTabs(value);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const auto v = unsignedDecimal(s);
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
}

LRC::LeadingTags LRC::splitLeadingTags(std::string_view line) {
    LeadingTags result;
    result.body = takeLeadingTags(
        line, [&](double stamp) { result.stamps.push_back(stamp); },
        [&](std::string key, std::string_view value) { result.tags[std::move(key)] = std::string(value); });
    return result;
}

namespace {

// A body cut at its word tags: the text before the first tag has no time.
struct Segment {
    std::string_view text;
    std::optional<double> time;
};

// False when the body holds no word tag; else fills `segments`.
bool cutAtWordTags(std::string_view body, double offset, std::vector<Segment>& segments) {
    segments.clear();
    std::size_t open = body.find('<');
    if (open == std::string_view::npos) return false;
    std::size_t segStart = 0;
    std::optional<double> segTime;
    std::size_t close = 0;  // the first ">" after `open`, found again only once passed
    while (open != std::string_view::npos) {
        const std::size_t nextOpen = body.find('<', open + 1);
        if (close <= open) close = body.find('>', open + 1);
        if (close == std::string_view::npos) break;
        // A tag's content holds no "<"; skipping such candidates keeps the
        // scan linear on bodies full of "<".
        if (nextOpen != std::string_view::npos && nextOpen < close) {
            open = nextOpen;
            continue;
        }
        if (const auto stamp = LRC::parseTimestamp(body.substr(open + 1, close - open - 1))) {
            segments.push_back({body.substr(segStart, open - segStart), segTime});
            segTime = shifted(*stamp, offset);
            segStart = close + 1;
            open = body.find('<', close + 1);
        } else {
            open = nextOpen;
        }
    }
    if (segments.empty()) return false;
    segments.push_back({body.substr(segStart), segTime});
    return true;
}

std::string bodyText(std::string_view body, double offset) {
    thread_local std::vector<Segment> segments;
    if (!cutAtWordTags(body, offset, segments)) return lt::collapsed(body);
    // Pieces never run across segments that touch without whitespace, so the
    // segments are joined first and then collapsed.
    std::string joined;
    joined.reserve(body.size());
    for (const Segment& seg : segments) joined.append(seg.text);
    return lt::collapsed(joined);
}

}  // namespace

namespace {

// True when s is ASCII with no whitespace at all: one piece, itself.
bool isOneASCIIPiece(std::string_view s) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || b == ' ' || (b >= 0x09 && b <= 0x0D)) return false;
    }
    return !s.empty();
}

// The words and shown text of a body with word tags into `words` and `text`; false (and
// nothing written) when the body has none. The scratch space is the thread's own, so a song
// of word-timed lines allocates little more than its words.
bool enhancedWords(std::string_view body, double offset, double lineStart, std::string& text,
                   std::vector<LRC::TaggedWord>& words) {
    thread_local std::vector<Segment> segments;
    thread_local std::vector<LyricWord> estimated;
    thread_local std::string joined;
    if (!cutAtWordTags(body, offset, segments)) return false;

    words.clear();
    joined.clear();
    bool separated = true;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        joined.append(seg.text);
        if (!seg.text.empty() && lt::isWhiteSpace(lt::first(seg.text))) separated = true;
        const std::optional<double> segEnd = k + 1 < segments.size() ? segments[k + 1].time : std::nullopt;
        const std::string_view trimmed = lt::trimSpacesAndTabs(seg.text);
        if (!trimmed.empty()) {
            const double start = seg.time ? *seg.time : lineStart;
            const bool single = isOneASCIIPiece(trimmed);
            std::size_t fragments = single ? 1 : 0;
            if (!single) lt::forEachPiece(trimmed, [&](std::string_view) { ++fragments; });
            if (!separated && !words.empty() && fragments == 1) {
                // A syllable tag inside a word: it joins the word before it.
                if (single) words.back().text.append(trimmed);
                else lt::forEachPiece(trimmed, [&](std::string_view f) { words.back().text.append(f); });
                words.back().end = segEnd;
            } else if (single) {
                words.push_back({std::string(trimmed), start, segEnd});
            } else if (fragments < 2 || !segEnd) {
                lt::forEachPiece(trimmed, [&](std::string_view f) { words.push_back({std::string(f), start, segEnd}); });
            } else {
                estimated.clear();
                WordTiming::estimateInto(lt::collapsed(trimmed), start, *segEnd, estimated);
                for (LyricWord& w : estimated) words.push_back({std::move(w.text), w.start, w.end});
            }
        } else if (seg.time && !words.empty() && !words.back().end) {
            words.back().end = *seg.time;
        }
        if (!seg.text.empty()) separated = lt::isWhiteSpace(lastScalar(seg.text));
    }
    text = lt::collapsed(joined);
    return true;
}

}  // namespace

LRC::EnhancedBody LRC::parseEnhancedBody(std::string_view body, double offset, double lineStart) {
    EnhancedBody result;
    std::vector<TaggedWord> words;
    if (!enhancedWords(body, offset, lineStart, result.text, words)) {
        result.text = lt::collapsed(body);
        return result;
    }
    result.words = std::move(words);
    return result;
}

std::size_t LRC::storedBytes(const std::string& text) {
    // A text within the string's own buffer is stored in the line itself.
    static const std::size_t inlineCapacity = std::string().capacity();
    return text.size() > inlineCapacity ? text.size() : 0;
}

std::vector<LyricLine> LRC::buildSyncedLines(std::vector<Entry> entries, double offset, double duration) {
    const std::vector<std::optional<double>> nextTime = arrange(entries, offset);
    const std::size_t n = entries.size();

    std::vector<LyricLine> lines;
    lines.reserve(n);
    std::size_t stored = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The first line of the file at a given time decides, even when blank.
        if (i > 0 && entries[i].time == entries[i - 1].time) continue;
        const double start = entries[i].time;
        const std::string_view body = entries[i].body;
        const double end = nextTime[i] ? *nextTime[i] : (start < duration ? duration : start + 5);

        LyricLine line;
        line.start = start;
        line.end = end;
        if (lt::collapsedASCIIWords(body) && body.find('<') == std::string_view::npos) {
            // The common line: plain ASCII words, already collapsed; times estimated when read.
            line.text.assign(body);
            stored += storedBytes(line.text);
            if (stored > maxSyncedBodyBytes) break;
            line.words.estimateLater();
            line.wordsAreTimed = false;
            lines.push_back(std::move(line));
            continue;
        }
        if (body.find('<') == std::string_view::npos) {
            // No word tags: words estimated when read.
            line.text = lt::collapsed(body);
            if (line.text.empty()) continue;
            stored += storedBytes(line.text);
            if (stored > maxSyncedBodyBytes) break;
            line.words.estimateLater();
            line.wordsAreTimed = false;
            lines.push_back(std::move(line));
            continue;
        }
        thread_local std::vector<TaggedWord> tagged;
        if (!enhancedWords(body, offset, start, line.text, tagged)) {
            line.text = lt::collapsed(body);
            tagged.clear();
        }
        if (line.text.empty()) continue;
        stored += storedBytes(line.text);
        if (stored > maxSyncedBodyBytes) break;
        if (!tagged.empty()) {
            line.words.reserve(tagged.size());
            for (std::size_t w = 0; w < tagged.size(); ++w) {
                double wordEnd;
                if (tagged[w].end) {
                    wordEnd = *tagged[w].end;
                } else if (w + 1 < tagged.size()) {
                    wordEnd = tagged[w + 1].start;
                } else {
                    wordEnd = std::max(end, tagged[w].start);
                }
                line.words.push_back({std::move(tagged[w].text), tagged[w].start, wordEnd});
            }
            line.wordsAreTimed = true;
        } else {
            line.words.estimateLater();
            line.wordsAreTimed = false;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

Lyrics LRC::parse(std::string_view input, std::optional<double> duration) {
    std::string repaired;
    const std::string_view text = cleanText(input, repaired);
    const double length = duration && std::isfinite(*duration) ? *duration : 0;

    Scan scan = scanLines(text);
    const double offset = offsetSeconds(scan.metadata);

    if (!scan.entries.empty()) {
        std::vector<LyricLine> lines = buildSyncedLines(std::move(scan.entries), offset, length);
        const bool hasWords = std::any_of(lines.begin(), lines.end(), [](const LyricLine& l) {
            return !l.text.empty() && !isMarker(l.text);
        });
        if (hasWords) return Lyrics{LyricsKind::synced, std::move(lines), std::move(scan.metadata), offset};
        return Lyrics{LyricsKind::instrumental, {}, std::move(scan.metadata), offset};
    }

    if (scan.candidates.empty()) return Lyrics{LyricsKind::plain, {}, std::move(scan.metadata), 0};
    std::vector<LyricLine> lines;
    lines.reserve(scan.candidates.size());
    bool allMarkers = true;
    for (std::string_view c : scan.candidates) {
        lines.push_back({lt::collapsed(c), 0, 0, {}, false});
        allMarkers = allMarkers && isMarker(lines.back().text);
    }
    if (allMarkers) return Lyrics{LyricsKind::instrumental, {}, std::move(scan.metadata), 0};
    return Lyrics{LyricsKind::plain, std::move(lines), std::move(scan.metadata), 0};
}

LRC::Shape LRC::classify(std::string_view input) {
    std::string repaired;
    const std::string_view text = cleanText(input, repaired);
    Scan scan = scanLines(text);

    if (scan.entries.empty()) {
        if (scan.candidates.empty()) return Shape::untimed;
        for (std::string_view c : scan.candidates) {
            if (!isMarker(lt::collapsed(c))) return Shape::untimed;
        }
        return Shape::instrumental;
    }

    // The lines parse() would keep, in the same order and under the same budget; the first
    // one with words settles it.
    const double offset = offsetSeconds(scan.metadata);
    std::vector<Entry>& entries = scan.entries;
    (void)arrange(entries, offset);
    std::size_t stored = 0;
    bool marker = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].time == entries[i - 1].time) continue;
        const std::string shown = bodyText(entries[i].body, offset);
        if (shown.empty()) continue;
        stored += storedBytes(shown);
        if (stored > maxSyncedBodyBytes) break;
        if (!isMarker(shown)) return Shape::timed;
        marker = true;
    }
    return marker ? Shape::instrumental : Shape::untimed;
}

}  // namespace tolvin
