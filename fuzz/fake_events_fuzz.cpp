// libFuzzer target for demo event documents: a document either throws the decoding error or
// gives one entry per event, each ending no earlier than it starts.
// fuzz-libs: tolvin_core_Calendar
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Calendar/FakeEvents.h"

namespace fake_events_fuzz {

VANTOR_FUZZ_TARGET(fake_events_fuzz) {
    static const auto calendar = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const platform::Date now{1795762800.0};  // 2026-11-27T03:00:00Z
    try {
        const auto entries = tolvin::FakeEvents::parse(text, now, calendar);
        for (const auto& e : entries) fuzzinput::check(e.end >= e.start);
    } catch (const tolvin::FakeEvents::DecodingError&) {
    }
    return 0;
}

}  // namespace fake_events_fuzz
