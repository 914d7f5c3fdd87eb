#include "core/Lyrics/WordTiming.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Lyrics/LyricsText.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;
namespace lt = lyricstext;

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
        if (WordTiming::isCJK(lt::next(text, i))) return true;
    }
    return false;
}

// A closer character is the closer scalar alone, with no marks on it.
bool isSingleCloser(std::string_view ch) {
    std::size_t i = 0;
    const char32_t c = uc::decodeUTF8(ch, i);
    return i == ch.size() && isCloser(c);
}

// ASCII punctuation (general category P): !"#%&'()*,-./:;?@[\]_{}
constexpr bool isASCIIPunctuation(char32_t c) {
    switch (c) {
        case '!': case '"': case '#': case '%': case '&': case '\'': case '(': case ')': case '*': case ',':
        case '-': case '.': case '/': case ':': case ';': case '?': case '@': case '[': case '\\': case ']':
        case '_': case '{': case '}':
            return true;
        default:
            return false;
    }
}

bool isPunctuation(char32_t c) { return c < 0x80 ? isASCIIPunctuation(c) : uc::isPunctuation(c); }

bool isLetterOrNumber(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return uc::isLetter(c) || uc::isNumber(c);
}

// Scalars that always make a character of their own when every scalar around
// them is one of these too (grapheme break property Other or Control, no
// joiners, marks, jamo or regional indicators): ASCII, Latin-1, common
// punctuation, CJK symbols, kana, ideographs and the full- and half-width
// forms. Text made only of them is split into characters without ICU.
constexpr bool isStandalone(char32_t c) {
    if (c < 0x100) return true;
    if (c >= 0x2010 && c <= 0x2027) return true;
    if (c >= 0x2030 && c <= 0x205E) return true;
    if (c >= 0x3000 && c <= 0x3029) return true;
    if (c >= 0x3030 && c <= 0x3098) return true;  // the voicing marks U+3099-309A join
    if (c >= 0x309B && c <= 0x30FF) return true;
    if (c >= 0x31F0 && c <= 0x31FF) return true;
    if (c >= 0x3400 && c <= 0x4DBF) return true;
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
    if (c >= 0xF900 && c <= 0xFAFF) return true;
    if (c >= 0xFF01 && c <= 0xFF9D) return true;  // U+FF9E-FF9F join
    return c >= 0x20000 && c <= 0x2FA1F;
}

bool allStandalone(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (!isStandalone(lt::next(s, i))) return false;
    }
    return true;
}

// A fragment with CJK in it: each ideograph or kana starts a word, and
// punctuation after it stays with it. Words are contiguous in the fragment.
// `character` gives each character's first scalar and whether it is CJK.
template <class F>
void splitCJKFragment(std::string_view fragment, F&& fn) {
    std::size_t from = 0, to = 0;  // the current word, empty when from == to
    bool endsInCJK = false;
    auto take = [&](std::size_t at, std::size_t after, char32_t first, bool cjk) {
        if (cjk) {
            if (from != to) fn(fragment.substr(from, to - from));
            from = at;
            endsInCJK = true;
        } else if (isPunctuation(first)) {
            if (from == to) from = at;
            endsInCJK = false;
        } else if (from != to && endsInCJK) {
            fn(fragment.substr(from, to - from));
            from = at;
            endsInCJK = false;
        } else {
            if (from == to) from = at;
            endsInCJK = false;
        }
        to = after;
    };
    if (allStandalone(fragment)) {
        // Each scalar is a character of its own.
        for (std::size_t i = 0; i < fragment.size();) {
            const std::size_t at = i;
            const char32_t c = lt::next(fragment, i);
            take(at, i, c, WordTiming::isCJK(c));
        }
    } else {
        for (std::string_view ch : uc::graphemes(fragment)) {
            const std::size_t at = static_cast<std::size_t>(ch.data() - fragment.data());
            take(at, at + ch.size(), lt::first(ch), containsCJK(ch));
        }
    }
    if (from != to) fn(fragment.substr(from, to - from));
}

// Calls fn(word) for each word of the text, in order.
template <class F>
void forEachWord(std::string_view text, F&& fn) {
    lt::forEachPiece(text, [&](std::string_view fragment) {
        if (containsCJK(fragment)) {
            splitCJKFragment(fragment, fn);
        } else {
            fn(fragment);
        }
    });
}

}  // namespace

bool WordTiming::isCJK(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

bool WordTiming::isCJK(std::string_view character) { return containsCJK(character); }

std::vector<std::string> WordTiming::tokenize(std::string_view text) {
    std::vector<std::string> out;
    forEachWord(text, [&](std::string_view w) { out.emplace_back(w); });
    return out;
}

namespace {

// Per ASCII byte: kept (a letter or digit), vowel (after lowercasing), closer,
// sentence end and break.
constexpr unsigned char keptBit = 1, vowelBit = 2, closerBit = 4, sentenceEndBit = 8, breakBit = 16;
constexpr auto asciiClasses = [] {
    std::array<unsigned char, 128> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = keptBit;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = keptBit;
    for (char v : {'a', 'e', 'i', 'o', 'u', 'y'}) t[v] = t[v - 'a' + 'A'] = keptBit | vowelBit;
    for (char c : {'"', '\'', ')', ']'}) t[c] = closerBit;
    for (char c : {'.', '!', '?'}) t[c] = sentenceEndBit;
    for (char c : {',', ';', ':', '-'}) t[c] = breakBit;
    return t;
}();

// An ASCII word read one byte at a time: its weight (vowel runs of its letters
// and digits, lowercased, with the characters in between dropped first, so
// runs on both sides join) and the class of its last byte that is not a closer.
struct ASCIIWord {
    int runs = 0;
    std::size_t kept = 0;
    bool inRun = false;
    char last = 0, beforeLast = 0;  // lowercased
    unsigned char lastClass = 0;    // of the last byte that is no closer; 0 when none

    void add(char c) {
        const auto b = static_cast<unsigned char>(c) & 0x7F;
        const unsigned char k = asciiClasses[b];
        if (!(k & closerBit)) lastClass = k;
        if (!(k & keptBit)) return;
        ++kept;
        const bool v = k & vowelBit;
        runs += v && !inRun;
        inRun = v;
        beforeLast = last;
        last = static_cast<char>(b | 0x20);  // letters lowercased; digits stay
    }
    double weight() const {
        if (kept == 0) return 1;
        if (runs == 0) return std::max(static_cast<double>(kept) / 3.0, 1.0);
        if (runs == 1) return 1;
        return last == 'e' && beforeLast != 'l' && beforeLast != 'e' ? runs - 1 : runs;
    }
    double pause() const {
        if (lastClass & sentenceEndBit) return WordTiming::longPause;
        if (lastClass & breakBit) return WordTiming::shortPause;
        return 0;
    }
};

double asciiWeight(std::string_view word) {
    ASCIIWord w;
    for (char c : word) w.add(c);
    return w.weight();
}

}  // namespace

double WordTiming::weight(std::string_view word) {
    if (uc::isASCII(word)) return asciiWeight(word);
    if (containsCJK(word)) return 1;
    // s: the word lowercased, without accents or width forms, letters and
    // numbers only.
    std::string s;
    const std::string folded = uc::fold(uc::lowercased(word), {.diacriticInsensitive = true, .widthInsensitive = true});
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t from = i;
        if (uc::isAlphanumeric(uc::decodeUTF8(folded, i))) s.append(folded, from, i - from);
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
    char32_t c = 0;
    if (allStandalone(word)) {
        // Each scalar is a character of its own.
        std::size_t end = word.size();
        while (end > 0) {
            std::size_t from = end;
            const char32_t k = lt::previous(word, from);
            if (!isCloser(k)) {
                c = k;
                break;
            }
            end = from;
        }
        if (end == 0) return 0;
    } else {
        const std::vector<std::string_view> chars = uc::graphemes(word);
        std::size_t n = chars.size();
        while (n > 0 && isSingleCloser(chars[n - 1])) --n;
        if (n == 0) return 0;
        c = lt::first(chars[n - 1]);
    }
    if (isLetterOrNumber(c)) return 0;
    if (isSentenceEnd(c)) return longPause;
    if (isBreak(c)) return shortPause;
    return 0;
}

namespace {

// The pause after an ASCII word.
double asciiPause(std::string_view word) {
    ASCIIWord w;
    for (char c : word) w.add(c);
    return w.pause();
}

// Lays out the words appended from `base` on: each holds its weight in start and
// the pause after it in end until the unit is known.
void layOut(std::vector<LyricWord>& out, std::size_t base, double total, double start, double end) {
    const double span = end - start;
    // A span that is not a number counts as none.
    const double available = span > 0 ? span : 0;
    const double unit = total > 0 ? std::min(available / total, WordTiming::maxSecondsPerUnit) : 0;
    double t = start;
    for (std::size_t i = base; i < out.size(); ++i) {
        LyricWord& w = out[i];
        const double wt = w.start, p = w.end;
        w.start = t;
        w.end = t + unit * wt;
        t = w.end + unit * p;
    }
}

}  // namespace

void WordTiming::estimateSpacedASCII(std::string_view text, std::size_t count, double start, double end,
                                     std::vector<LyricWord>& out) {
    if (count == 0) return;
    const std::size_t base = out.size();
    out.reserve(base + count);
    // One pass: each byte feeds the word it belongs to; a space ends the word.
    double total = 0;
    std::size_t from = 0, emitted = 0;
    ASCIIWord word;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && text[i] != ' ') {
            word.add(text[i]);
            continue;
        }
        const double wt = word.weight();
        const double p = ++emitted < count ? word.pause() : 0;
        total += wt + p;
        LyricWord& w = out.emplace_back();
        w.text.assign(text.data() + from, i - from);
        w.start = wt;
        w.end = p;
        from = i + 1;
        word = ASCIIWord{};
    }
    layOut(out, base, total, start, end);
}

void WordTiming::estimateInto(std::string_view text, double start, double end, std::vector<LyricWord>& out) {
    if (const std::size_t words = lt::collapsedASCIIWords(text)) {
        estimateSpacedASCII(text, words, start, end, out);
        return;
    }
    const std::size_t base = out.size();
    double total = 0;
    if (uc::isASCII(text)) {
        std::size_t count = 0;
        lt::forEachASCIIPiece(text, [&](std::string_view) { ++count; });
        if (count == 0) return;
        out.reserve(base + count);
        std::size_t i = 0;
        lt::forEachASCIIPiece(text, [&](std::string_view w) {
            const double wt = asciiWeight(w);
            const double p = ++i < count ? asciiPause(w) : 0;
            total += wt + p;
            out.push_back(LyricWord{std::string(w), wt, p});
        });
        layOut(out, base, total, start, end);
        return;
    }
    std::size_t count = 0;
    forEachWord(text, [&](std::string_view) { ++count; });
    if (count == 0) return;
    out.reserve(base + count);
    std::size_t i = 0;
    forEachWord(text, [&](std::string_view w) {
        const double wt = weight(w);
        const double p = ++i < count ? pause(w) : 0;
        total += wt + p;
        out.push_back(LyricWord{std::string(w), wt, p});
    });
    layOut(out, base, total, start, end);
}

std::vector<LyricWord> WordTiming::estimate(std::string_view text, double start, double end) {
    std::vector<LyricWord> out;
    estimateInto(text, start, end, out);
    return out;
}

}  // namespace tolvin
