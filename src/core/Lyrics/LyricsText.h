#pragma once
// Inline text scanning for the lyrics parser's hot loops: ASCII bytes are
// handled in place, and whitespace is matched against Unicode's own short,
// fixed lists, so a line of lyrics is trimmed, split and collapsed without a
// call into ICU. Results equal platform::unicode's functions of the same name.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text/Unicode.h"

namespace tolvin::lyricstext {

// Unicode White_Space.
constexpr bool isWhiteSpace(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Space separators (Zs) and the tab.
constexpr bool isSpaceOrTab(char32_t c) {
    if (c < 0x80) return c == 0x20 || c == 0x09;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The scalar at s[i]; i moves past it. Well-formed two- and three-byte
// sequences are read here; anything else goes to the full decoder, which
// reads an ill-formed piece as U+FFFD.
inline char32_t next(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if ((b1 & 0xC0) == 0x80) {
            i += 2;
            return (char32_t{b & 0x1Fu} << 6) | (b1 & 0x3Fu);
        }
    } else if (b >= 0xE0 && b <= 0xEF && i + 2 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const auto b2 = static_cast<unsigned char>(s[i + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            const char32_t c = (char32_t{b & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
            // Overlong forms and surrogates are ill-formed.
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                i += 3;
                return c;
            }
        }
    }
    return platform::unicode::decodeUTF8(s, i);
}

// The first scalar of s; 0 when s is empty.
inline char32_t first(std::string_view s) {
    std::size_t i = 0;
    return s.empty() ? 0 : next(s, i);
}

// The scalar that ends at s[end - 1]; end moves back to its first byte.
inline char32_t previous(std::string_view s, std::size_t& end) {
    const auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
        --end;
        return b;
    }
    return platform::unicode::decodeUTF8Backward(s, end);
}

template <class Pred>
std::string_view trimBy(std::string_view s, Pred pred) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t i = b;
        if (!pred(next(s, i))) break;
        b = i;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t j = e;
        if (!pred(previous(s, j))) break;
        e = j;
    }
    return s.substr(b, e - b);
}

inline std::string_view trimSpacesAndTabs(std::string_view s) { return trimBy(s, isSpaceOrTab); }

constexpr bool isASCIIWhiteSpace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Calls fn with each piece of an ASCII text between whitespace runs.
template <class F>
void forEachASCIIPiece(std::string_view s, F&& fn) {
    const char* p = s.data();
    const char* const end = p + s.size();
    while (true) {
        while (p < end && isASCIIWhiteSpace(*p)) ++p;
        if (p == end) return;
        const char* start = p;
        while (p < end && !isASCIIWhiteSpace(*p)) ++p;
        fn(std::string_view(start, static_cast<std::size_t>(p - start)));
    }
}

// Calls fn with each piece of s between White_Space runs.
template <class F>
void forEachPiece(std::string_view s, F&& fn) {
    std::size_t start = 0, i = 0;
    bool inPiece = false;
    while (i < s.size()) {
        const std::size_t at = i;
        if (isWhiteSpace(next(s, i))) {
            if (inPiece) fn(s.substr(start, at - start));
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            start = at;
        }
    }
    if (inPiece) fn(s.substr(start));
}

// The pieces of s appended to out, each after one space when out is not empty.
inline void appendCollapsed(std::string& out, std::string_view s) {
    forEachPiece(s, [&](std::string_view p) {
        if (!out.empty()) out.push_back(' ');
        out.append(p);
    });
}

// True when s is ASCII with no whitespace but single spaces between words:
// collapsing leaves it as it is.
inline bool isCollapsedASCII(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return s.empty();
    char before = 0;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= 0x09 && c <= 0x0D) || (c == ' ' && before == ' ')) {
            return false;
        }
        before = c;
    }
    return true;
}

// For ASCII text with no whitespace but single spaces between words, the
// number of words; else 0. Eight bytes at a time where it can.
inline std::size_t collapsedASCIIWords(std::string_view s) {
    const std::size_t n = s.size();
    if (n == 0 || s.front() == ' ' || s.back() == ' ') return 0;
    std::size_t spaces = 0, i = 0;
    bool afterSpace = false;
    // One byte: false when it rules the text out.
    auto step = [&](unsigned char b) {
        if (b >= 0x80 || (b >= 0x09 && b <= 0x0D)) return false;
        const bool space = b == ' ';
        if (space && afterSpace) return false;
        spaces += space;
        afterSpace = space;
        return true;
    };
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t high = 0x8080808080808080ull, low7 = 0x7F7F7F7F7F7F7F7Full;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, s.data() + i, sizeof x);
            if (x & high) return 0;
            if ((x - 0x0E0E0E0E0E0E0E0Eull) & ~x & high) {
                // A control byte somewhere: byte by byte.
                for (std::size_t k = 0; k < 8; ++k)
                    if (!step(static_cast<unsigned char>(s[i + k]))) return 0;
                continue;
            }
            const std::uint64_t y = x ^ 0x2020202020202020ull;        // zero where a space is
            const std::uint64_t z = ~(((y & low7) + low7) | y | low7);  // its high bit, exactly
            if ((z & (z << 8)) || (afterSpace && (z & 0x80))) return 0;  // two spaces in a row
            spaces += static_cast<std::size_t>(std::popcount(z));
            afterSpace = (z >> 63) != 0;
        }
    }
    for (; i < n; ++i)
        if (!step(static_cast<unsigned char>(s[i]))) return 0;
    return spaces + 1;
}

inline std::string collapsed(std::string_view s) {
    // ASCII whitespace at the ends is the usual difference from the collapsed text.
    std::string_view t = s;
    while (!t.empty() && isASCIIWhiteSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isASCIIWhiteSpace(t.back())) t.remove_suffix(1);
    if (isCollapsedASCII(t)) return std::string(t);
    std::string out;
    out.reserve(s.size());
    appendCollapsed(out, s);
    return out;
}

// The length appendCollapsed would give on an empty string.
inline std::size_t collapsedSize(std::string_view s) {
    std::size_t n = 0;
    forEachPiece(s, [&](std::string_view p) { n += (n ? 1 : 0) + p.size(); });
    return n;
}

}  // namespace tolvin::lyricstext
