/*
 * Maps a sung word to a symbol name or an emoji, and decides which emoji words of a song show
 * their picture and how it appears. Both lookups go through WordIcons::keys, which turns the word
 * into candidate keys tried in order against tables built on first use. A hit gains a prefix to
 * become an atlas key, and the prefix is cut off again to read the name back. The choice over a
 * whole song is made by word text, while the timing and placement functions are pure arithmetic on
 * their arguments.
 */
#include "core/Lyrics/WordPictures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/Lyrics/WordPictureTables.h"
#include "platform/text/Unicode.h"

namespace tolvin {
namespace {

namespace uni = platform::unicode;

std::size_t scalarCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) uni::decodeUTF8(s, i);
    return n;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

const std::unordered_map<std::string, std::string>& symbolTable() {
    static const std::unordered_map<std::string, std::string> t = [] {
        std::unordered_map<std::string, std::string> m;
        // emplace keeps the first entry when a word is listed twice, so list order decides and the
        // table size counts distinct words.
        for (const auto& [w, n] : word_picture_tables::symbols()) m.emplace(w, n);
        return m;
    }();
    return t;
}

const std::unordered_map<std::string, std::string>& emojiTable() {
    static const std::unordered_map<std::string, std::string> t = [] {
        std::unordered_map<std::string, std::string> m;
        for (const auto& [w, e] : word_picture_tables::emoji()) m.emplace(w, e);
        return m;
    }();
    return t;
}

const std::unordered_set<std::string>& blockedSet() {
    static const std::unordered_set<std::string> t(word_picture_tables::blocked().begin(),
                                                   word_picture_tables::blocked().end());
    return t;
}

std::optional<std::string> afterPrefix(std::string_view key, const std::string& prefix) {
    // substr clamps its length, so a key shorter than the prefix compares unequal instead of
    // throwing. A key that is just the prefix yields an empty string, not none.
    if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
    return std::string(key.substr(prefix.size()));
}

std::optional<std::string> prefixed(const std::string& prefix, const std::optional<std::string>& rest) {
    if (!rest) return std::nullopt;
    return prefix + *rest;
}

std::set<std::string> collected(const std::vector<std::string>& words,
                                std::optional<std::string> (*key)(std::string_view)) {
    std::set<std::string> out;
    for (const auto& w : words)
        if (auto k = key(w)) out.insert(std::move(*k));
    return out;
}

double smoothstep01(double x) {
    // clamp would pass a NaN through, so it is turned into 0 first.
    x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

}  // namespace

// Order matters, since lookups stop at the first hit: "Babies!" gives "babies", "baby", "babi",
// "babie".
std::vector<std::string> WordIcons::keys(std::string_view word) {
    std::string lower = uni::lowercased(word);
    std::string w;
    for (std::size_t i = 0; i < lower.size();) {
        const char32_t c = uni::decodeUTF8(lower, i);
        uni::appendUTF8(w, c == U'\u2019' ? U'\'' : c);
    }
    // Trim non-letters from the front, then from the back.
    std::size_t begin = 0;
    while (begin < w.size()) {
        // Decoding advances a copy, so begin moves only past a scalar known not to be a letter.
        std::size_t next = begin;
        if (uni::isLetter(uni::decodeUTF8(w, next))) break;
        begin = next;
    }
    std::size_t end = w.size();
    while (end > begin) {
        std::size_t prev = end;
        if (uni::isLetter(uni::decodeUTF8Backward(w, prev))) break;
        end = prev;
    }
    w = w.substr(begin, end - begin);
    // Lengths are counted in scalars, so an accented letter counts once. The suffixes are ASCII,
    // so cutting them off by bytes cannot split a scalar.
    const std::size_t n = scalarCount(w);
    if (n < 2) return {};
    std::vector<std::string> keys{w};
    if (endsWith(w, "'s")) keys.push_back(w.substr(0, w.size() - 2));
    if (endsWith(w, "ies") && n >= 5) keys.push_back(w.substr(0, w.size() - 3) + "y");
    if (endsWith(w, "es") && n >= 4) keys.push_back(w.substr(0, w.size() - 2));
    // The "ss" test keeps "kiss" from becoming "kis"; the length test leaves at least two scalars.
    if (endsWith(w, "s") && !endsWith(w, "ss") && n >= 3) keys.push_back(w.substr(0, w.size() - 1));
    return keys;
}

std::optional<std::string> WordIcons::symbol(std::string_view word) {
    const auto& table = symbolTable();
    for (const std::string& k : keys(word))
        if (auto it = table.find(k); it != table.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> WordIcons::atlasKey(std::string_view word) {
    return prefixed(atlasPrefix, symbol(word));
}

std::set<std::string> WordIcons::atlasKeys(const std::vector<std::string>& words) {
    return collected(words, &WordIcons::atlasKey);
}

std::optional<std::string> WordIcons::symbolName(std::string_view key) { return afterPrefix(key, atlasPrefix); }
std::size_t WordIcons::tableSize() { return symbolTable().size(); }

// Matches the key exactly as given, so pass a result of WordIcons::keys rather than a raw word.
bool WordGlyphs::isBlocked(std::string_view key) { return blockedSet().count(std::string(key)) > 0; }

std::optional<std::string> WordGlyphs::emoji(std::string_view word) {
    const auto ks = WordIcons::keys(word);
    // Every key is checked before any lookup, so a blocked base form also silences its plural,
    // even when the plural itself has an emoji.
    for (const auto& k : ks)
        if (isBlocked(k)) return std::nullopt;
    const auto& table = emojiTable();
    for (const auto& k : ks)
        if (auto it = table.find(k); it != table.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> WordGlyphs::atlasKey(std::string_view word) {
    return prefixed(atlasPrefix, emoji(word));
}

std::set<std::string> WordGlyphs::atlasKeys(const std::vector<std::string>& words) {
    return collected(words, &WordGlyphs::atlasKey);
}

std::optional<std::string> WordGlyphs::emojiInAtlasKey(std::string_view key) { return afterPrefix(key, atlasPrefix); }

// A text is accepted or refused with all its occurrences together. Texts are compared exactly, so
// "Love" and "love" are separate entries.
std::set<std::string> WordGlyphs::chosen(const std::vector<std::string>& words) {
    std::map<std::string, std::vector<long>> positions;
    // The map iterates alphabetically; this list keeps first appearance, which lets earlier words
    // win.
    std::vector<std::string> order;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!emoji(words[i])) continue;
        auto [it, fresh] = positions.try_emplace(words[i]);
        if (fresh) order.push_back(words[i]);
        it->second.push_back(static_cast<long>(i));
    }
    std::set<long> taken;
    std::set<std::string> result;
    for (const std::string& text : order) {
        const auto& ps = positions[text];
        bool skip = false;
        // Positions 4 and 6 are too close, 4 and 7 are not.
        for (std::size_t j = 1; j < ps.size() && !skip; ++j) skip = ps[j] - ps[j - 1] < spacing;
        for (long p : ps) {
            if (skip) break;
            // Finds the first taken position from p - 2 up: with 10 taken, 12 is refused and 13
            // passes. Positions are signed so that p - 2 may go below zero.
            auto it = taken.lower_bound(p - 2);
            skip = it != taken.end() && *it <= p + 2;
        }
        if (skip) continue;
        result.insert(text);
        // Added only once the whole text has passed, so a refused text blocks no later one.
        taken.insert(ps.begin(), ps.end());
    }
    return result;
}

// The starts must be ascending for the binary search. With starts 10 and 14, time 11 gives 1, the
// midpoint 12 still gives 2, and 13 gives none. The last start has no such limit.
std::optional<double> WordGlyphs::age(const std::vector<double>& starts, double at) {
    auto next = std::upper_bound(starts.begin(), starts.end(), at);
    if (next == starts.begin()) return std::nullopt;
    const double a = *(next - 1);
    if (next != starts.end() && *next - at < at - a) return std::nullopt;
    return at - a;
}

// With motion, age 0.1 is halfway through growth and gives 0.6 + 0.4 * 0.5 = 0.8.
double WordGlyphs::scale(double age, bool motion) { return motion ? from + (1 - from) * smoothstep01(age / grow) : 1.0; }

// With motion the fade lasts as long as the growth, so both finish together.
double WordGlyphs::opacity(double age, bool motion) { return smoothstep01(age / (motion ? grow : fade)); }

WordGlyphs::Offset WordGlyphs::offset(double width, double height, double em) {
    // x adds half the word, the gap and half the picture, negated: width 40 and em 10 give -(20 +
    // 1.5 + 4.6) = -26.1.
    return {-(width / 2 + gap * em + size * em / 2), 0.3 * height - size * em / 2 + 0.04 * em};
}

std::size_t WordGlyphs::tableSize() { return emojiTable().size(); }
std::size_t WordGlyphs::blockedSize() { return blockedSet().size(); }

}  // namespace tolvin
