#include "core/Lyrics/LRC.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>

#include "core/Lyrics/WordTiming.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// A run of digits of any length as a double; none when it does not fit.
std::optional<double> wholeNumber(std::string_view s) {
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

bool isMarker(std::string_view collapsed) {
    return LRC::instrumentalMarkers().count(uc::lowercased(collapsed)) != 0;
}

// Length in bytes of a line break starting at text[i], or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto c2 = static_cast<unsigned char>(text[i + 2]);
        if (c2 == 0xA8 || c2 == 0xA9) return 3;
    }
    return 0;
}

std::string_view dropLeadingSpacesAndTabs(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (!uc::isSpaceOrTab(uc::decodeUTF8(s, j))) break;
        i = j;
    }
    return s.substr(i);
}

char32_t firstScalar(std::string_view s) {
    std::size_t i = 0;
    return uc::decodeUTF8(s, i);
}

char32_t lastScalar(std::string_view s) {
    std::size_t e = s.size();
    return uc::decodeUTF8Backward(s, e);
}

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

std::optional<double> LRC::parseTimestamp(std::string_view text) {
    const std::string_view s = uc::trimSpacesAndTabs(text);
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
    std::string_view s = uc::trimSpacesAndTabs(value);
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
    std::string_view rest = line;
    bool taken = false;
    while (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']', 1);
        if (close == std::string_view::npos) break;
        const std::string_view content = rest.substr(1, close - 1);
        if (const auto stamp = parseTimestamp(content)) {
            result.stamps.push_back(*stamp);
        } else {
            const std::size_t colon = content.find(':');
            if (colon == std::string_view::npos) break;
            const std::string_view key = uc::trimSpacesAndTabs(content.substr(0, colon));
            if (!isASCIILetters(key)) break;
            result.tags[lowerASCII(key)] = std::string(uc::trimSpacesAndTabs(content.substr(colon + 1)));
        }
        taken = true;
        rest = dropLeadingSpacesAndTabs(rest.substr(close + 1));
    }
    result.body = taken ? rest : line;
    return result;
}

LRC::EnhancedBody LRC::parseEnhancedBody(std::string_view body, double offset, double lineStart) {
    EnhancedBody result;
    if (body.find('<') == std::string_view::npos) {
        result.text = uc::collapseWhiteSpace(body);
        return result;
    }

    struct Segment {
        std::string_view text;
        std::optional<double> time;
    };
    std::vector<Segment> segments;
    std::size_t segStart = 0;
    std::optional<double> segTime;
    std::size_t open = body.find('<');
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
        if (const auto stamp = parseTimestamp(body.substr(open + 1, close - open - 1))) {
            segments.push_back({body.substr(segStart, open - segStart), segTime});
            segTime = shifted(*stamp, offset);
            segStart = close + 1;
            open = body.find('<', close + 1);
        } else {
            open = nextOpen;
        }
    }
    if (segments.empty()) {
        result.text = uc::collapseWhiteSpace(body);
        return result;
    }
    segments.push_back({body.substr(segStart), segTime});

    std::vector<TaggedWord> words;
    std::string joined;
    bool separated = true;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        joined.append(seg.text);
        if (!seg.text.empty() && uc::isWhiteSpace(firstScalar(seg.text))) separated = true;
        const std::optional<double> segEnd = k + 1 < segments.size() ? segments[k + 1].time : std::nullopt;
        const std::string_view trimmed = uc::trimSpacesAndTabs(seg.text);
        if (!trimmed.empty()) {
            const double start = seg.time ? *seg.time : lineStart;
            const std::vector<std::string_view> fragments = uc::splitWhiteSpace(trimmed);
            if (!separated && !words.empty() && fragments.size() == 1) {
                // A syllable tag inside a word: it joins the word before it.
                words.back().text.append(fragments[0]);
                words.back().end = segEnd;
            } else if (fragments.size() < 2 || !segEnd) {
                for (std::string_view f : fragments) words.push_back({std::string(f), start, segEnd});
            } else {
                std::string spaced;
                for (std::string_view f : fragments) {
                    if (!spaced.empty()) spaced.push_back(' ');
                    spaced.append(f);
                }
                for (LyricWord& w : WordTiming::estimate(spaced, start, *segEnd)) {
                    words.push_back({std::move(w.text), w.start, w.end});
                }
            }
        } else if (seg.time && !words.empty() && !words.back().end) {
            words.back().end = *seg.time;
        }
        if (!seg.text.empty()) separated = uc::isWhiteSpace(lastScalar(seg.text));
    }
    result.text = uc::collapseWhiteSpace(joined);
    result.words = std::move(words);
    return result;
}

std::vector<LyricLine> LRC::buildSyncedLines(std::vector<Entry> entries, double offset, double duration) {
    for (Entry& e : entries) e.time = shifted(e.time, offset);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.order < b.order;
    });

    // For each entry, the first later time greater than its own.
    const std::size_t n = entries.size();
    std::vector<std::optional<double>> nextTime(n);
    for (std::size_t i = n; i-- > 1;) {
        nextTime[i - 1] = entries[i].time > entries[i - 1].time ? std::optional<double>(entries[i].time) : nextTime[i];
    }

    std::vector<LyricLine> lines;
    lines.reserve(n);
    std::size_t bodyBytes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The first line of the file at a given time decides, even when blank.
        if (i > 0 && entries[i].time == entries[i - 1].time) continue;
        bodyBytes += entries[i].body.size();
        if (bodyBytes > maxSyncedBodyBytes) break;
        const double start = entries[i].time;
        EnhancedBody parsed = parseEnhancedBody(entries[i].body, offset, start);
        if (parsed.text.empty()) continue;
        const double end = nextTime[i] ? *nextTime[i] : (start < duration ? duration : start + 5);

        LyricLine line;
        line.start = start;
        line.end = end;
        if (parsed.words && !parsed.words->empty()) {
            std::vector<TaggedWord>& tagged = *parsed.words;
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
            line.words = WordTiming::estimate(parsed.text, start, end);
            line.wordsAreTimed = false;
        }
        line.text = std::move(parsed.text);
        lines.push_back(std::move(line));
    }
    return lines;
}

Lyrics LRC::parse(std::string_view input, std::optional<double> duration) {
    std::string repaired;
    std::string_view text = input;
    if (!uc::isValidUTF8(input)) {
        repaired = uc::repairUTF8(input);
        text = repaired;
    }
    const double length = duration && std::isfinite(*duration) ? *duration : 0;

    std::map<std::string, std::string> metadata;
    std::vector<Entry> entries;
    std::vector<std::string> candidates;

    int lineNumber = 0;
    std::size_t lineStart = 0;
    auto handleLine = [&](std::string_view raw) {
        const std::string_view trimmed = uc::trimSpacesAndTabs(raw);
        if (trimmed.empty()) return;
        LeadingTags split = splitLeadingTags(trimmed);
        for (auto& [k, v] : split.tags) metadata[k] = std::move(v);
        for (double stamp : split.stamps) entries.push_back({stamp, lineNumber, split.body});
        if (split.stamps.empty() && split.tags.empty()) candidates.push_back(uc::collapseWhiteSpace(trimmed));
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t br = lineBreakLength(text, i);
        if (br == 0) {
            ++i;
            continue;
        }
        handleLine(text.substr(lineStart, i - lineStart));
        ++lineNumber;
        i += br;
        lineStart = i;
    }
    handleLine(text.substr(lineStart));

    double offsetMs = 0;
    if (const auto it = metadata.find("offset"); it != metadata.end()) {
        offsetMs = parseOffsetMilliseconds(it->second).value_or(0);
    }

    if (!entries.empty()) {
        const double offset = offsetMs / 1000;
        std::vector<LyricLine> lines = buildSyncedLines(std::move(entries), offset, length);
        const bool hasWords = std::any_of(lines.begin(), lines.end(), [](const LyricLine& l) {
            return !l.text.empty() && !isMarker(l.text);
        });
        if (hasWords) return Lyrics{LyricsKind::synced, std::move(lines), std::move(metadata), offset};
        return Lyrics{LyricsKind::instrumental, {}, std::move(metadata), offset};
    }

    if (candidates.empty()) return Lyrics{LyricsKind::plain, {}, std::move(metadata), 0};
    if (std::all_of(candidates.begin(), candidates.end(), [](const std::string& c) { return isMarker(c); })) {
        return Lyrics{LyricsKind::instrumental, {}, std::move(metadata), 0};
    }
    std::vector<LyricLine> lines;
    lines.reserve(candidates.size());
    for (std::string& c : candidates) lines.push_back({std::move(c), 0, 0, {}, false});
    return Lyrics{LyricsKind::plain, std::move(lines), std::move(metadata), 0};
}

}  // namespace tolvin
