/*
 * Writes and reads the one-line JSON answer to an action. encode first passes the message through
 * printable, then shortens it, then serialises it; that order matters, because the JSON writer
 * needs valid UTF-8 and the length limit holds only once control characters are gone. decode
 * accepts a line only if its size, its syntax and both fields fit.
 */
#include "core/Extras/IntentReply.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace tolvin::IntentReply {

namespace {
// Escaped, a byte of the message takes at most two: the rest of the line is short.
constexpr std::size_t kMaxMessage = 1500;
}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 0x20 && c != 0x7F) out += char(c);
            else if (c == '\t' || c == '\n' || c == '\r') out += ' ';
            ++i;
            continue;
        }
        // A whole sequence: no overlong form, surrogate or value past U+10FFFF.
        const std::size_t len = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Keeps the payload bits of the lead byte; each continuation byte below adds six more.
        std::uint32_t cp = len == 4 ? (c & 0x07u) : len == 3 ? (c & 0x0Fu) : (c & 0x1Fu);
        bool valid = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            valid = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Two-byte overlong forms need no test here, since the leads C0 and C1 already got length
        // 0.
        if (valid && len == 3) valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        if (valid && len == 4) valid = cp >= 0x10000 && cp <= 0x10FFFF;
        if (!valid) {
            // Only one byte is skipped, so reading resumes at the very next one. The bytes E2 82
            // 41 give two replacement marks and then "A", and the valid letter is not swallowed.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp >= 0xA0) out.append(text.substr(i, len));  // below: a C1 control
        i += len;
    }
    return out;
}

std::string encode(bool ok, std::string_view message) {
    std::string text = printable(message);
    // Measured after printable, which can lengthen the text: one broken byte becomes three. At
    // 1500 bytes, escaping yields at most 3000, and the mark and JSON frame add under 30.
    if (text.size() > kMaxMessage) {
        // Steps back to the first byte of a character: if a two-byte one starts at 1499, byte 1500
        // is a continuation and the cut moves to 1499.
        std::size_t cut = kMaxMessage;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "…";
    }
    return nlohmann::json{{"ok", ok}, {"message", text}}.dump();
}

std::optional<Reply> decode(std::string_view line) {
    if (line.size() > maxLine) return std::nullopt;
    // The last argument turns exceptions off; bad syntax comes back as a discarded value, tested
    // next.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto ok = j.find("ok");
    const auto message = j.find("message");
    if (ok == j.end() || !ok->is_boolean() || message == j.end() || !message->is_string()) return std::nullopt;
    return Reply{ok->get<bool>(), message->get<std::string>()};
}

}  // namespace tolvin::IntentReply
