/*
 * Reduces outside text to one plain line by decoding it character by character and writing back
 * only what may be shown.
 */
#include "core/Island/IslandText.h"

#include "platform/text/Unicode.h"

namespace tolvin {

namespace {

bool isBidiFormatting(char32_t c) {
    return c == 0xFEFF || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string islandPlainText(std::string_view text) {
    namespace u = platform::unicode;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = u::decodeUTF8(text, i);
        if (u::isLineBreak(c) || c == U'\t') {
            // A run of breaks gives one space, so "A\n\tB" becomes "A B", and a leading break adds
            // nothing. Tabs must be handled before the control test below, which would drop them.
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isBidiFormatting(c)) continue;
        u::appendUTF8(out, c);
    }
    return out;
}

}  // namespace tolvin
