/*
 * Reads one JSON text from front to back and reports each value to a handler as it is met, without
 * building a document. A single loop follows the nesting with a stack of open containers instead
 * of recursion, and hands each value to a reader chosen by its first byte. Strings are decoded
 * into one reused buffer; numbers take a quick exact path when they are short and the library's
 * readers otherwise. Bad text or a handler that returns false ends the reading at once, and events
 * already sent are not taken back.
 */
#include "platform/foundation/JSONEvents.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::json {
namespace {

constexpr std::size_t maxDepth = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes a string holds as they stand: not the quote, the backslash, a control character or the
// start of a multi-byte sequence.
constexpr auto plain = [] {
    // Bytes from 0x80 up stay false, so they leave the quick path and are checked as UTF-8.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[std::size_t(c)] = c != '"' && c != '\\';
    return t;
}();

// Past the bytes from p on that a string holds as they stand, sixteen at a time where the machine
// can: as signed bytes, the control characters and the starts of multi-byte sequences are the ones
// below the space.
const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    // Loads whole sixteens only, so nothing past end is read; the table loop below takes the rest.
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
        // Bit i of the mask stands for byte i, so the count of trailing zero bits is the distance
        // to the first special byte: a mask of binary 1000 gives p + 3.
        if (const int mask = _mm_movemask_epi8(special)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && plain[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// The double nearest a decimal of at most 19 digits and a small power of ten, or none: then the
// digits and the power are exact doubles and one rounding (a product or a quotient) gives the
// nearest, as a full reader would.
std::optional<double> exactReal(std::uint64_t digits, int power) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Up to 2^53 every integer is a double, and 10^22 is the largest power of ten that is one;
    // beyond either, a second rounding could give a neighbour of the right value.
    if (digits > (std::uint64_t(1) << 53) || power < -22 || power > 22) return std::nullopt;
    const auto d = static_cast<double>(digits);
    // Divides by 10^n instead of multiplying by 10^-n, which is not an exact double. 251.5 comes
    // in as 2515 and -1, and 2515 / 10 is rounded once.
    return power < 0 ? d / powers[-power] : d * powers[power];
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlongs, no surrogates, nothing
// past U+10FFFF), or 0.
std::size_t utf8Length(const char* p, const char* end) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    // The bounds test comes first, so a sequence cut off by the end of the text is refused, not
    // read past.
    const auto tail = [&](std::size_t i) { return p + i < end && (byte(i) & 0xC0) == 0x80; };
    const unsigned char c = byte(0);
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        // The second byte settles both cases: after E0, anything under A0 would encode a value
        // below U+0800, which fits two bytes; after ED, anything over 9F would land in the
        // surrogates, U+D800 to U+DFFF.
        if (c == 0xE0 && byte(1) < 0xA0) return 0;
        if (c == 0xED && byte(1) > 0x9F) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        if (c == 0xF0 && byte(1) < 0x90) return 0;
        if (c == 0xF4 && byte(1) > 0x8F) return 0;
        return 4;
    }
    return 0;
}

// Expects a code point up to U+10FFFF that is no surrogate, which string() has made sure of.
// U+20AC takes the third branch and gives E2 82 AC.
void appendUTF8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A number from_chars leaves out of range: the C library's reading, in the C locale whatever the
// process's, tells a result too small (kept, as zero or subnormal) from one too large (refused).
std::optional<double> outOfRange(const char* start, const char* end) {
    // Created on the first call and kept for the life of the process, since numbers that need it
    // may turn up in later texts.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    if (!c) return std::nullopt;
    // strtod_l needs a terminating null, which the viewed text may not have.
    const std::string text(start, end);
    const double v = strtod_l(text.c_str(), nullptr, c);
    // 1e400 comes back infinite and is refused; 1e-400 comes back as 0 and is kept.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// The reading methods start with p_ on their first byte and, on success, leave it just past their
// last. A false result means that fail() has set why_ or said() has set stopped_; hex4 alone
// leaves the message to its caller.
class EventReader {
public:
    EventReader(std::string_view text, EventHandler& handler)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

    bool run(std::string* error) {
        const bool ok = read();
        // When the handler stopped the reading there is nothing wrong to report, so error is left
        // as it was.
        if (!ok && error && !stopped_) *error = why_;
        return ok;
    }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    EventHandler& handler_;
    // Holds the latest decoded string; the next call of string() clears it.
    std::string buffer_;
    std::string why_;
    std::vector<char> open_;  // '{' or '[' for each container being read
    bool first_ = false;      // the innermost container was just opened
    bool stopped_ = false;

    // Returns false so that callers can fail in one statement. The offset is taken from p_, so p_
    // must stand at the trouble when this is called.
    bool fail(const char* why) {
        why_ = std::string(why) + " at byte " + std::to_string(p_ - begin_);
        return false;
    }
    // Every handler result passes through here, which is how run() tells a stop from bad text.
    bool said(bool go) {
        if (!go) stopped_ = true;
        return go;
    }
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool read() {
        // A byte order mark is skipped, but begin_ stays put, so offsets in messages still count
        // its three bytes.
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
        skipSpace();
        if (!value()) return false;
        // Each pass either closes the innermost container or reads one element or member of it. A
        // value that opens a container only pushes it, and the next pass goes on inside.
        while (!open_.empty()) {
            skipSpace();
            if (p_ == end_) return fail("the text ends inside a container");
            const bool object = open_.back() == '{';
            if (*p_ == (object ? '}' : ']')) {
                ++p_;
                open_.pop_back();
                // The container now innermost has just received an element, so a comma or its
                // closing bracket must come next.
                first_ = false;
                if (!said(object ? handler_.endObject() : handler_.endArray())) return false;
                continue;
            }
            // The closing bracket is looked for only before the comma, so a trailing comma is
            // refused: in "[1,]" the "]" is then taken for a value and fails.
            if (first_) {
                first_ = false;
            } else if (*p_ == ',') {
                ++p_;
                skipSpace();
            } else {
                return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
            }
            if (object) {
                if (p_ == end_ || *p_ != '"') return fail("expected a member's name");
                std::string_view name;
                if (!string(&name)) return false;
                // The name may point into buffer_, which the next string overwrites, so a handler
                // that needs it after the call must copy it.
                if (!said(handler_.key(name))) return false;
                skipSpace();
                if (p_ == end_ || *p_ != ':') return fail("expected ':'");
                ++p_;
                skipSpace();
            }
            if (!value()) return false;
        }
        skipSpace();
        return p_ == end_ || fail("text after the value");
    }

    bool open(char kind) {
        // Tested before the push: 512 containers may be open at once, and the 513th is refused.
        if (open_.size() >= maxDepth) return fail("nesting deeper than 512");
        open_.push_back(kind);
        ++p_;
        first_ = true;
        return said(kind == '{' ? handler_.startObject() : handler_.startArray());
    }

    bool literal(std::string_view word) {
        // Only the word itself is compared. In "truex" this succeeds, and the stray "x" is refused
        // by the loop or the final check in read().
        if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return fail("not a value");
        p_ += word.size();
        return true;
    }

    bool value() {
        if (p_ == end_) return fail("the text ends where a value should be");
        switch (*p_) {
        case '{': return open('{');
        case '[': return open('[');
        case '"': return string() && said(handler_.string(buffer_));
        case 't': return literal("true") && said(handler_.boolean(true));
        case 'f': return literal("false") && said(handler_.boolean(false));
        case 'n': return literal("null") && said(handler_.null());
        default: return number();
        }
    }

    bool hex4(unsigned& cp) {
        if (end_ - p_ < 4) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            cp <<= 4;
            if (c >= '0' && c <= '9') cp |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') cp |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') cp |= unsigned(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // The string at p_ (its opening quote) decoded into buffer_, or, when `view` is given and the
    // string needs no decoding, only viewed where it stands.
    bool string(std::string_view* view = nullptr) {
        ++p_;
        buffer_.clear();
        const char* const first = p_;
        // Plain bytes and whole UTF-8 sequences are not copied one by one: they gather between run
        // and p_ and are appended together at an escape or the closing quote.
        const char* run = p_;  // start of the bytes not yet copied
        bool decoded = false;
        for (;;) {
            p_ = skipPlain(p_, end_);
            if (p_ == end_) return fail("the text ends inside a string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                // Without an escape the raw bytes are already the value, so a viewed name costs no
                // copy.
                if (view && !decoded) {
                    *view = std::string_view(first, std::size_t(p_ - first));
                } else {
                    buffer_.append(run, p_);
                    if (view) *view = buffer_;
                }
                ++p_;
                return true;
            }
            if (c < 0x20) return fail("a control character in a string");
            if (c >= 0x80) {
                const std::size_t n = utf8Length(p_, end_);
                if (!n) return fail("a string that is not UTF-8");
                p_ += n;
                continue;
            }
            decoded = true;
            buffer_.append(run, p_);
            if (++p_ == end_) return fail("the text ends inside a string");
            switch (*p_++) {
            case '"': buffer_ += '"'; break;
            case '\\': buffer_ += '\\'; break;
            case '/': buffer_ += '/'; break;
            case 'b': buffer_ += '\b'; break;
            case 'f': buffer_ += '\f'; break;
            case 'n': buffer_ += '\n'; break;
            case 'r': buffer_ += '\r'; break;
            case 't': buffer_ += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp)) return fail("a bad \\u escape");
                // A low half may come only after a high half, which the next branch consumes;
                // neither half alone has a UTF-8 form.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("an unpaired surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("an unpaired surrogate");
                    p_ += 2;
                    if (!hex4(low)) return fail("a bad \\u escape");
                    if (low < 0xDC00 || low > 0xDFFF) return fail("an unpaired surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUTF8(buffer_, cp);
                break;
            }
            // Steps back so that the reported offset is that of the character after the backslash.
            default: --p_; return fail("a bad escape");
            }
            run = p_;
        }
    }

    bool number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !isDigit(*p_)) return fail(negative ? "a bad number" : "not a value");
        // The digits as one integer while it stays exact, for the common short numbers.
        std::uint64_t digits = 0;
        // count includes the digits after the point, and power is the power of ten that digits
        // must be scaled by: "2.50e3" ends as 250, count 3 and power -2 + 3 = 1.
        int count = 0, power = 0;
        const auto take = [&] {
            digits = digits * 10 + std::uint64_t(*p_++ - '0');
            ++count;
        };
        // A leading zero stands alone, so "01" stops after the 0 and the 1 is refused by the
        // caller as unexpected text.
        if (*p_ == '0') take();
        else
            while (p_ < end_ && isDigit(*p_)) take();
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            if (++p_ == end_ || !isDigit(*p_)) return fail("a bad number");
            while (p_ < end_ && isDigit(*p_)) take(), --power;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            bool below = false;
            if (++p_ < end_ && (*p_ == '+' || *p_ == '-')) below = *p_++ == '-';
            if (p_ == end_ || !isDigit(*p_)) return fail("a bad number");
            int exponent = 0;
            // Stops growing once it reaches 10000, so a long run of exponent digits cannot
            // overflow the int. The value is then far outside exactReal's range, and the text
            // itself is read instead.
            for (; p_ < end_ && isDigit(*p_); ++p_)
                if (exponent < 10000) exponent = exponent * 10 + (*p_ - '0');
            power += below ? -exponent : exponent;
        }
        // Past 19 digits `digits` has wrapped; the readers below take the text.
        const bool exact = count <= 19;
        // Nineteen digits always fit 64 unsigned bits, so digits can be trusted whenever exact
        // holds.
        if (integral) {
            // Past 64 bits an integer is read as a real, as other readers take it.
            if (exact) {
                if (!negative) return said(handler_.unsignedInteger(digits));
                // The limit is 2^63, the magnitude of the lowest int64. Subtracting in unsigned
                // arithmetic avoids negating a signed value that has no positive counterpart.
                if (digits <= std::uint64_t(INT64_MAX) + 1) return said(handler_.integer(std::int64_t(0 - digits)));
            } else if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) return said(handler_.integer(v));
            } else {
                // Some numbers of twenty digits still fit, up to 18446744073709551615; larger ones
                // fall through to the real readers.
                std::uint64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) return said(handler_.unsignedInteger(v));
            }
        }
        if (exact) {
            // The sign is applied last, so "-0.0" keeps its negative zero.
            if (const auto v = exactReal(digits, power)) return said(handler_.real(negative ? -*v : *v));
        }
        // Reads the original text, sign included, so it does not depend on digits or on the capped
        // exponent.
        double v = 0;
        const auto result = std::from_chars(start, p_, v);
        if (result.ec == std::errc::result_out_of_range) {
            const auto kept = outOfRange(start, p_);
            if (!kept) return fail("a number too large");
            v = *kept;
        } else if (result.ec != std::errc() || result.ptr != p_) {
            return fail("a bad number");
        }
        return said(handler_.real(v));
    }
};

}  // namespace

// Each call has its own reader, so no state passes from one text to the next.
bool readEvents(std::string_view text, EventHandler& handler, std::string* error) {
    return EventReader(text, handler).run(error);
}

}  // namespace platform::json
