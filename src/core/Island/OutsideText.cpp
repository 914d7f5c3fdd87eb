#include "core/Island/OutsideText.h"

#include "platform/text/Unicode.h"

namespace tolvin {

namespace {

bool isBreak(char32_t cp) {
    return cp == '\n' || cp == '\r' || cp == '\t' || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool isRemoved(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)      // C0, DEL, C1
           || cp == 0x061C || cp == 0x200E || cp == 0x200F  // direction marks
           || (cp >= 0x202A && cp <= 0x202E)              // embeddings and overrides
           || (cp >= 0x2066 && cp <= 0x2069)              // isolates
           || cp == 0xFEFF;                               // a stray byte-order mark
}

}  // namespace

std::string OutsideText::plain(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = platform::unicode::decodeUTF8(text, i);  // ill-formed pieces read as U+FFFD
        if (isBreak(cp)) out.push_back(' ');
        else if (!isRemoved(cp)) platform::unicode::appendUTF8(out, cp);
    }
    return out;
}

}  // namespace tolvin
