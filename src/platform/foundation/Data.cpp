/*
 * Converts bytes to and from text: plain strings, UTF-8 checking and repair, base64 and hex.
 * Checking and repair walk the input with one helper that measures the sequence at a position;
 * they differ in what they do when it reports 0. Both base64 directions use the same alphabet, and
 * the strict decoder only screens its input before handing it to the lenient one.
 */
#include "platform/foundation/Data.h"

#include <array>

namespace platform {

Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }

std::optional<std::string> stringFromData(const Data& data, bool requireUTF8) {
    std::string s(data.begin(), data.end());
    if (requireUTF8 && !isValidUTF8(s)) return std::nullopt;
    return s;
}

namespace {
// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    // Bounds for the second byte, narrowed after four lead bytes: E0 and F0 raise the lower one to
    // refuse overlong forms, ED lowers the upper one to refuse surrogates, and F4 lowers it to
    // stop at U+10FFFF. Later bytes take the full 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else return 0;
    // A sequence cut off by the end is ill-formed; this test must come before the reads of the
    // following bytes.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}
}  // namespace

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        auto n = utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repairUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto n = utf8SequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skips just one byte, so a valid character after a broken sequence survives: E2 82 41
            // becomes two replacement characters and then "A".
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Data& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    // One or two bytes remain, padded with zero bits. A single FF gives the indices 63 and 48, so
    // the output is "/w==".
    if (std::size_t rest = data.size() - i) {
        std::uint32_t v = data[i] << 16;
        if (rest == 2) v |= data[i + 1] << 8;
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += rest == 2 ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(std::string_view text) {
    std::array<int, 256> table;
    table.fill(-1);
    for (int k = 0; k < 64; ++k) table[static_cast<unsigned char>(kB64[k])] = k;
    Data out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0, symbols = 0, padding = 0;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') continue;
        if (ch == '=') {
            // Padding counts as a symbol, so "TQ" fails the multiple-of-four test below, while
            // "TQ==" passes it with one byte decoded and 4 bits left over.
            ++padding;
            ++symbols;
            continue;
        }
        if (padding) return std::nullopt;  // data after padding
        int v = table[static_cast<unsigned char>(ch)];
        if (v < 0) return std::nullopt;
        // Older bits fall off the top of the unsigned accumulator harmlessly: at most 12 bits are
        // pending at a time.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    if (symbols % 4 != 0 || padding > 2) return std::nullopt;
    // Leftover bits must be zero padding bits (a canonical encoding).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    if ((padding == 1 && bits != 2) || (padding == 2 && bits != 4) || (padding == 0 && bits != 0)) return std::nullopt;
    return out;
}

// base64Decode skips these four whitespace characters; here each makes the whole text invalid.
std::optional<Data> base64DecodeStrict(std::string_view text) {
    for (char ch : text)
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') return std::nullopt;
    return base64Decode(text);
}

std::string hexString(const Data& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        // High half first, so the byte 4F becomes "4f".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace platform
