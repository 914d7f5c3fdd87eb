// libFuzzer target for calendar colour texts: never a crash; a colour read has components in
// 0...1 and writes as "#" and six upper-case hexadecimal digits.
// fuzz-libs: tolvin_core_Calendar
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Calendar/CalendarColor.h"

namespace calendar_color_fuzz {

VANTOR_FUZZ_TARGET(calendar_color_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto rgb = tolvin::CalendarColor::parse(text);
    if (!rgb) return 0;
    for (double c : {rgb->red, rgb->green, rgb->blue}) fuzzinput::check(c >= 0 && c <= 1);
    const auto hex = tolvin::CalendarColor::hex(*rgb);
    fuzzinput::check(hex && hex->size() == 7 && (*hex)[0] == '#');
    for (char c : hex->substr(1)) fuzzinput::check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    return 0;
}

}  // namespace calendar_color_fuzz
