// libFuzzer target for the stored lyrics nudges (the JSON under "lyrics.nudges"): any bytes
// load without a crash into offsets within the limits, and the cleaned form the store writes
// back loads to the same value.
// fuzz-libs: tolvin_core_Lyrics
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzTarget.h"
#include "core/Lyrics/LyricsNudges.h"

namespace nudges_fuzz {

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

VANTOR_FUZZ_TARGET(nudges_fuzz) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const tolvin::LyricsNudges nudges(bytes);
    check(nudges.offsets().size() == nudges.order().size());
    check(nudges.offsets().size() <= tolvin::LyricsNudges::capacity);
    for (const auto& [key, offset] : nudges.offsets()) {
        check(std::isfinite(offset) && std::fabs(offset) <= tolvin::LyricsNudges::limit);
        check(nudges.offset(key) == offset);
    }
    const tolvin::LyricsNudges again(nudges.data());
    check(again == nudges);
    return 0;
}

}  // namespace nudges_fuzz
