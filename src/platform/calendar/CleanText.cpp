#include "platform/calendar/CalendarStore.h"

#include "platform/text/Unicode.h"

namespace platform::calendar {

std::string cleanText(std::string_view text) {
    const std::string repaired = unicode::repairUTF8(text);
    std::string out;
    out.reserve(repaired.size());
    for (std::size_t i = 0; i < repaired.size();) {
        const std::size_t at = i;
        const char32_t c = unicode::decodeUTF8(repaired, i);
        const bool control = (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F);
        // Overrides, embeddings and isolates can turn the text around the title as drawn.
        const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (!control && !bidi) out.append(repaired, at, i - at);
    }
    return out;
}

}  // namespace platform::calendar
