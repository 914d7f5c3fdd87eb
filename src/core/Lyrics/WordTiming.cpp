#include "core/Lyrics/WordTiming.h"

#include <algorithm>
#include <cmath>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

constexpr std::u32string_view vowels = U"aeiouy\u0131\u00E6\u00F8\u0153"
                                       U"\u0430\u0435\u0451\u0438\u043E\u0443\u044B\u044D\u044E\u044F"
                                       U"\u03B1\u03B5\u03B7\u03B9\u03BF\u03C5\u03C9";

bool isVowel(char32_t c) { return vowels.find(c) != std::u32string_view::npos; }

bool isCloser(char32_t c) {
    switch (c) {
        case 0x22: case 0x27: case 0x201D: case 0x2019: case 0x29: case 0x5D: case 0x300D: case 0x300F:
            return true;
        default:
            return false;
    }
}

bool isSentenceEnd(char32_t c) {
    switch (c) {
        case 0x2E: case 0x21: case 0x3F: case 0x2026: case 0x3002: case 0xFF01: case 0xFF1F:
            return true;
        default:
            return false;
    }
}

bool isBreak(char32_t c) {
    switch (c) {
        case 0x2C: case 0x3B: case 0x3A: case 0x2D: case 0x2013: case 0x2014: case 0xFF0C: case 0xFF1B:
        case 0xFF1A: case 0x3001:
            return true;
        default:
            return false;
    }
}

bool containsCJK(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (WordTiming::isCJK(uc::decodeUTF8(text, i))) return true;
    }
    return false;
}

char32_t firstScalar(std::string_view s) {
    std::size_t i = 0;
    return s.empty() ? 0 : uc::decodeUTF8(s, i);
}

// A closer character is the closer scalar alone, with no marks on it.
bool isSingleCloser(std::string_view ch) {
    std::size_t i = 0;
    const char32_t c = uc::decodeUTF8(ch, i);
    return i == ch.size() && isCloser(c);
}

// A character's properties are those of its first scalar.
void splitCJKFragment(std::string_view fragment, std::vector<std::string>& out) {
    std::string current;
    bool endsInCJK = false;
    for (std::string_view ch : uc::graphemes(fragment)) {
        if (WordTiming::isCJK(ch)) {
            if (!current.empty()) out.push_back(std::move(current));
            current.assign(ch);
            endsInCJK = true;
        } else if (uc::isPunctuation(firstScalar(ch))) {
            current.append(ch);
            endsInCJK = false;
        } else if (!current.empty() && endsInCJK) {
            out.push_back(std::move(current));
            current.assign(ch);
            endsInCJK = false;
        } else {
            current.append(ch);
            endsInCJK = false;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
}

}  // namespace

bool WordTiming::isCJK(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

bool WordTiming::isCJK(std::string_view character) { return containsCJK(character); }

std::vector<std::string> WordTiming::tokenize(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view fragment : uc::splitWhiteSpace(text)) {
        if (containsCJK(fragment)) {
            splitCJKFragment(fragment, out);
        } else {
            out.emplace_back(fragment);
        }
    }
    return out;
}

double WordTiming::weight(std::string_view word) {
    if (containsCJK(word)) return 1;
    // s: the word lowercased, without accents or width forms, letters and
    // numbers only.
    std::string s;
    if (uc::isASCII(word)) {
        s.reserve(word.size());
        for (char ch : word) {
            const auto c = static_cast<unsigned char>(ch);
            if (c >= 'A' && c <= 'Z') {
                s.push_back(static_cast<char>(c - 'A' + 'a'));
            } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                s.push_back(ch);
            }
        }
    } else {
        const std::string folded =
            uc::fold(uc::lowercased(word), {.diacriticInsensitive = true, .widthInsensitive = true});
        for (std::size_t i = 0; i < folded.size();) {
            const std::size_t from = i;
            if (uc::isAlphanumeric(uc::decodeUTF8(folded, i))) s.append(folded, from, i - from);
        }
    }
    if (s.empty()) return 1;

    int runs = 0;
    bool inRun = false;
    char32_t last = 0, beforeLast = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = uc::decodeUTF8(s, i);
        const bool v = isVowel(c);
        if (v && !inRun) ++runs;
        inRun = v;
        beforeLast = last;
        last = c;
    }
    if (runs == 0) {
        const double count = static_cast<double>(uc::isASCII(s) ? s.size() : uc::graphemeCount(s));
        return std::max(count / 3.0, 1.0);
    }
    if (runs == 1) return 1;
    if (last == U'e' && beforeLast != U'l' && beforeLast != U'e') --runs;
    return runs;
}

double WordTiming::pause(std::string_view word) {
    // Walk back past closers, one character at a time.
    std::size_t end = word.size();
    std::string_view lastChar;
    if (uc::isASCII(word)) {
        while (end > 0 && isCloser(static_cast<unsigned char>(word[end - 1]))) --end;
        if (end == 0) return 0;
        lastChar = word.substr(end - 1, 1);
    } else {
        const std::vector<std::string_view> chars = uc::graphemes(word);
        std::size_t n = chars.size();
        while (n > 0 && isSingleCloser(chars[n - 1])) --n;
        if (n == 0) return 0;
        lastChar = chars[n - 1];
    }
    const char32_t c = firstScalar(lastChar);
    if (uc::isLetter(c) || uc::isNumber(c)) return 0;
    if (isSentenceEnd(c)) return longPause;
    if (isBreak(c)) return shortPause;
    return 0;
}

std::vector<LyricWord> WordTiming::estimate(std::string_view text, double start, double end) {
    std::vector<std::string> words = tokenize(text);
    std::vector<LyricWord> out;
    if (words.empty()) return out;
    std::vector<double> weights(words.size()), pauses(words.size());
    double total = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        weights[i] = weight(words[i]);
        pauses[i] = i + 1 < words.size() ? pause(words[i]) : 0;
        total += weights[i] + pauses[i];
    }
    const double span = end - start;
    // A span that is not a number counts as none.
    const double available = span > 0 ? span : 0;
    const double unit = total > 0 ? std::min(available / total, maxSecondsPerUnit) : 0;
    out.reserve(words.size());
    double t = start;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double wordEnd = t + unit * weights[i];
        out.push_back(LyricWord{std::move(words[i]), t, wordEnd});
        t = wordEnd + unit * pauses[i];
    }
    return out;
}

}  // namespace tolvin
