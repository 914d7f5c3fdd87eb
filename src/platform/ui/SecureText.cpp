/*
 * Holds typed text as UTF-8 in a fixed buffer and edits it in place. Callers count in code points,
 * which offsetOf turns into byte offsets. Bytes given up are wiped with explicit_bzero, which the
 * compiler may not drop as it may a plain memset, and generation_ rises when an edit changes the
 * text.
 */
#include "platform/ui/SecureText.h"

#include <string.h>  // explicit_bzero

#include <cstring>

namespace platform::ui {

namespace {

bool isTrailByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `s[i]` and its code point; 0 when it is not one.
std::size_t decodeAt(std::string_view s, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t min;
    if (c < 0x80) return cp = c, 1;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return 0;
    // A sequence cut off by the end of the input is refused before its bytes are read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (!isTrailByte(s[i + k])) return 0;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
    // the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool isTypable(char32_t c) {
    return !(c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029);
}

}  // namespace

SecureText::~SecureText() { explicit_bzero(bytes_.data(), bytes_.size()); }

std::size_t SecureText::characterCount() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < size_; ++i) n += isTrailByte(bytes_[i]) ? 0 : 1;
    return n;
}

std::size_t SecureText::offsetOf(std::size_t character) const {
    // Stops at size_, so a position past the end means the end. In "aé" (3 bytes), character 1 is
    // at offset 1 and character 2 at 3.
    std::size_t i = 0;
    for (std::size_t k = 0; k < character && i < size_; ++k) {
        ++i;
        while (i < size_ && isTrailByte(bytes_[i])) ++i;
    }
    return i;
}

std::size_t SecureText::insert(std::size_t at, std::string_view typed, std::size_t maxCharacters) {
    std::size_t count = characterCount();
    const std::size_t offset = offsetOf(at);
    std::size_t inserted = 0;
    std::size_t pos = offset;
    for (std::size_t i = 0; i < typed.size() && count < maxCharacters;) {
        char32_t cp = 0;
        const std::size_t n = decodeAt(typed, i, cp);
        if (n == 0) {
            // Skips one byte only, so a valid character right after a bad byte is still found.
            ++i;
            continue;
        }
        if (isTypable(cp)) {
            // Stops at the first character that does not fit whole, so none is split.
            if (size_ + n > capacity) break;
            std::memmove(bytes_.data() + pos + n, bytes_.data() + pos, size_ - pos);
            std::memcpy(bytes_.data() + pos, typed.data() + i, n);
            size_ += n;
            pos += n;
            ++count;
            ++inserted;
        }
        i += n;
    }
    if (inserted) ++generation_;
    return inserted;
}

void SecureText::erase(std::size_t at, std::size_t count) {
    // Limiting a huge count keeps at + count from wrapping round.
    const std::size_t from = offsetOf(at), to = offsetOf(count > capacity ? at + capacity : at + count);
    if (to <= from) return;
    std::memmove(bytes_.data() + from, bytes_.data() + to, size_ - to);
    const std::size_t removed = to - from;
    size_ -= removed;
    // After the tail moves down, its old copy remains past the new end.
    explicit_bzero(bytes_.data() + size_, removed);
    ++generation_;
}

void SecureText::clear() {
    explicit_bzero(bytes_.data(), bytes_.size());
    if (size_) ++generation_;
    size_ = 0;
}

}  // namespace platform::ui
