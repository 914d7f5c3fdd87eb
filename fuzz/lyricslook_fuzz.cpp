// libFuzzer target for the stored lyrics look and effects JSON. Any bytes must decode without
// a crash or sanitizer report into settings whose numbers are finite and in range, and whose
// own JSON reads back to the same settings.
// fuzz-libs: tolvin_core_Lyrics
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Lyrics/LyricsEffects.h"
#include "core/Lyrics/LyricsLook.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool inUnit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);

    const tolvin::LyricsStyleSettings look(bytes);
    check(inUnit(look.lens()) && inUnit(look.scatter()) && inUnit(look.lean()));
    check(std::isfinite(look.textScale()) && look.textScale() >= tolvin::LyricsStyleSettings::textScaleLower &&
          look.textScale() <= tolvin::LyricsStyleSettings::textScaleUpper);
    const auto written = look.data();
    check(written.has_value());
    const tolvin::LyricsStyleSettings again(written);
    // Colours come back from their two-digit hex text, so compare the JSON, not the values.
    check(again.json() == look.json());

    const tolvin::LyricsEffectsSettings effects(bytes);
    check(tolvin::LyricsEffectsSettings(effects.data()) == effects);
    return 0;
}
