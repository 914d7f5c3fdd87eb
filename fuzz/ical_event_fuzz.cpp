// libFuzzer target for an iCalendar event read into a calendar event: never a crash; texts are
// valid UTF-8 without control or direction-override characters; the end is never before the start.
// fuzz-libs: platform_calendar
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/calendar/ICalEvent.h"
#include "platform/text/Unicode.h"

namespace ical_event_fuzz {

namespace {
bool clean(const std::string& text) {
    if (!platform::unicode::isValidUTF8(text)) return false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = platform::unicode::decodeUTF8(text, i);
        if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069))
            return false;
    }
    return true;
}
}  // namespace

VANTOR_FUZZ_TARGET(ical_event_fuzz) {
    static const auto calendar = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto event = platform::calendar::eventFromICalendar(text, "source", calendar);
    if (!event) return 0;
    fuzzinput::check(event->end >= event->start);
    fuzzinput::check(clean(event->title));
    for (const auto* field : {&event->location, &event->notes, &event->url})
        if (*field) fuzzinput::check(clean(**field));
    return 0;
}

}  // namespace ical_event_fuzz
