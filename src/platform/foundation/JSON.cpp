#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONNumbers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::json {

namespace {

constexpr int kMaxDepth = 512;

struct DepthExceeded {};

void appendEscaped(std::string& out, std::string_view raw, bool escapeSlashes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string repaired;
    if (!isValidUTF8(raw)) {
        repaired = repairUTF8(raw);
        raw = repaired;
    }
    out += '"';
    for (char c : raw) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += escapeSlashes ? "\\/" : "/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 15];
                out += hex[c & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

template <class J>
struct Writer {
    const WriteOptions& options;
    std::string& out;

    void newline(int depth) {
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void value(const J& v, int depth) {
        if (depth > kMaxDepth) throw JSONError("JSON nesting too deep");
        switch (v.type()) {
        case nlohmann::json::value_t::null: out += "null"; break;
        case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float:
            appendReal(out, v.template get<double>(), options.wholeRealsAsIntegers);
            break;
        case nlohmann::json::value_t::string:
            appendEscaped(out, v.template get_ref<const std::string&>(), options.escapeSlashes);
            break;
        case nlohmann::json::value_t::binary: throw JSONError("binary values cannot be written as JSON");
        case nlohmann::json::value_t::discarded: throw JSONError("discarded value");
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                if (options.prettyPrinted) newline(depth + 1);
                value(e, depth + 1);
            }
            if (options.prettyPrinted) newline(depth);
            out += ']';
            break;
        }
        case nlohmann::json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            std::vector<std::pair<const std::string*, const J*>> members;
            members.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
            if (options.sortedKeys)
                std::stable_sort(members.begin(), members.end(),
                                 [](const auto& a, const auto& b) { return *a.first < *b.first; });
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first) out += ',';
                first = false;
                if (options.prettyPrinted) newline(depth + 1);
                appendEscaped(out, *key, options.escapeSlashes);
                out += options.prettyPrinted ? " : " : ":";
                value(*member, depth + 1);
            }
            if (options.prettyPrinted) newline(depth);
            out += '}';
            break;
        }
        }
    }
};

template <class J>
std::string writeImpl(const J& v, const WriteOptions& options) {
    std::string out;
    Writer<J>{options, out}.value(v, 0);
    return out;
}

template <class J, class In>
std::optional<J> parseImpl(In begin, In end, std::string* error) {
    typename J::parser_callback_t depthCheck = [](int depth, typename J::parse_event_t, J&) {
        if (depth > kMaxDepth) throw DepthExceeded{};
        return true;
    };
    try {
        return J::parse(begin, end, depthCheck, true, false);
    } catch (const DepthExceeded&) {
        if (error) *error = "JSON nesting too deep";
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = e.what();
    }
    return std::nullopt;
}

// Most reals written are short decimals (0.4, 251.5): `value` (under 1e6 in magnitude) as at most
// eight decimals when one such decimal reads back to it, else null. Below 1e6 two decimals of eight
// places lie further apart than the doubles that read back to one value, so the one found is the
// only one, and with its trailing zeros gone it is the shortest, the digits to_chars gives.
char* shortDecimal(char* out, double value) {
    const double magnitude = std::fabs(value);
    // Within 0.02 of a whole number when a decimal of eight places reads back to it.
    const auto digits = static_cast<std::uint64_t>(magnitude * 1e8 + 0.5);
    // Both exact, so the quotient is the double nearest the decimal: the one a reader gets.
    if (static_cast<double>(digits) / 1e8 != magnitude) return nullptr;
    if (value < 0) *out++ = '-';
    const auto whole = static_cast<std::uint32_t>(digits / 100000000);
    auto fraction = static_cast<std::uint32_t>(digits % 100000000);
    out = std::to_chars(out, out + 8, whole).ptr;
    if (!fraction) return out;
    *out++ = '.';
    // All eight places two at a time, then as many as the last one that is not 0.
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    char places[8];
    for (int i = 6; i >= 0; i -= 2, fraction /= 100) std::memcpy(places + i, pairs + 2 * (fraction % 100), 2);
    std::memcpy(out, places, 8);
    std::uint64_t word;
    std::memcpy(&word, places, 8);
    // In memory order the last places are the word's high bytes on a little-endian machine.
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t nonZero = word ^ 0x3030303030303030ULL;
        return out + 8 - std::countl_zero(nonZero) / 8;
    }
    int kept = 8;
    while (places[kept - 1] == '0') --kept;
    return out + kept;
}

}  // namespace

char* writeReal(char* out, double value, bool wholeAsInteger) {
    if (!std::isfinite(value)) throw JSONError("a non-finite number cannot be written as JSON");
    const auto put = [&](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    };
    if (value == 0) {
        out = put(std::signbit(value) ? "-0" : "0");
        return wholeAsInteger ? out : put(".0");
    }
    const double magnitude = std::fabs(value);
    // Exponent form outside the range where positional digits stay short, e.g. "1e+16".
    if (magnitude < 1e-4 || magnitude > 9007199254740992.0)
        return std::to_chars(out, out + realRoom, value, std::chars_format::scientific).ptr;
    // The shortest digits that read back, laid out positionally.
    char* end = magnitude < 1e6 ? shortDecimal(out, value) : nullptr;
    if (!end) end = std::to_chars(out, out + realRoom - 2, value, std::chars_format::fixed).ptr;
    if (!wholeAsInteger && std::find(out, end, '.') == end) {
        *end++ = '.';
        *end++ = '0';
    }
    return end;
}

void appendReal(std::string& out, double value, bool wholeAsInteger) {
    char buf[realRoom];
    out.append(buf, writeReal(buf, value, wholeAsInteger));
}

std::string formatReal(double value, bool wholeAsInteger) {
    std::string out;
    appendReal(out, value, wholeAsInteger);
    return out;
}

void appendString(std::string& out, std::string_view text, bool escapeSlashes) { appendEscaped(out, text, escapeSlashes); }

bool needsNoEscape(std::string_view text) {
    const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/'; };
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time; as signed bytes, control characters and non-ASCII lie below the space.
    if (text.size() >= 16) {
        const auto special = [](const char* at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))));
            return _mm_movemask_epi8(hits) != 0;
        };
        for (; end - p >= 16; p += 16)
            if (special(p)) return false;
        // The rest as part of the sixteen that end the text.
        return p == end || !special(end - 16);
    }
#endif
    // Eight bytes at a time while none is special (the usual bit tricks).
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto hasZero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const auto special = [&](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return ((w & highs) | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')) | hasZero(w ^ (ones * '/')) |
                ((w - ones * 0x20) & ~w & highs)) != 0;
    };
    for (; end - p >= 8; p += 8)
        if (special(p)) break;
    // Past the last whole eight, the rest as part of the eight that end the text.
    if (end - p < 8 && text.size() >= 8) return !special(end - 8);
    for (; p < end; ++p)
        if (!plain(static_cast<unsigned char>(*p))) return false;
    return true;
}

std::string write(const OrderedJson& value, const WriteOptions& options) { return writeImpl(value, options); }
std::string write(const Json& value, const WriteOptions& options) { return writeImpl(value, options); }
Data writeData(const OrderedJson& value, const WriteOptions& options) { return dataFromString(write(value, options)); }
Data writeData(const Json& value, const WriteOptions& options) { return dataFromString(write(value, options)); }

std::optional<OrderedJson> parse(std::string_view text, std::string* error) {
    return parseImpl<OrderedJson>(text.begin(), text.end(), error);
}
std::optional<OrderedJson> parse(const Data& data, std::string* error) {
    return parseImpl<OrderedJson>(data.begin(), data.end(), error);
}
std::optional<Json> parseSorted(std::string_view text, std::string* error) {
    return parseImpl<Json>(text.begin(), text.end(), error);
}

}  // namespace platform::json
