// libFuzzer target for the stored lyrics look and effects JSON. Any bytes must decode without
// a crash or sanitizer report into settings whose numbers are finite and in range, and whose
// own JSON reads back to the same settings. Then one member of the written record is damaged
// (a number no double holds, a lone surrogate, a byte that is not UTF-8, in its value or its
// key, or an unknown member added) and the record must read as if that member were missing:
// every other member keeps its value.
// fuzz-libs: tolvin_core_Lyrics
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/Lyrics/LyricsEffects.h"
#include "core/Lyrics/LyricsLook.h"

namespace lyricslook_fuzz {

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool inUnit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

const char* const damages[] = {"1e400", "-1e400", "\"\\ud800\"", "\"x\\udc00\"", "\"\xff\"", "\"a\xc3\x28\"",
                               "[0,1e400]", "{\"k\":\"\\ud83d\"}", "\"\xed\xa0\x80\""};

// The written record rebuilt member by member, with the member at `damaged` spoilt as `how`
// says (or left out), and an unreadable unknown member put in where `how` says.
std::string rebuilt(const nlohmann::json& object, std::size_t damaged, std::uint8_t how, bool leaveOut) {
    const std::size_t which = how % (sizeof damages / sizeof *damages);
    std::string text = "{";
    std::size_t i = 0;
    for (const auto& [key, value] : object.items()) {
        if (i == damaged && leaveOut) {
            ++i;
            continue;
        }
        if (text.size() > 1) text += ',';
        if (i == damaged && (how & 0x40)) text += "\"" + key + "\xff\":" + value.dump();  // the key spoilt
        else if (i == damaged) text += "\"" + key + "\":" + damages[which];
        else text += "\"" + key + "\":" + value.dump();
        if (i == damaged && !leaveOut && (how & 0x80)) text += std::string(",\"unknown\":") + damages[which];
        ++i;
    }
    return text + "}";
}

void damagingOneMemberLeavesTheOthers(const std::string& written, std::uint8_t at, std::uint8_t how, bool effects) {
    const nlohmann::json object = nlohmann::json::parse(written, nullptr, false);
    check(object.is_object() && !object.empty());
    const std::size_t damaged = at % object.size();
    const auto spoilt = bytesOf(rebuilt(object, damaged, how, false));
    const auto without = bytesOf(rebuilt(object, damaged, how, true));
    if (effects) {
        check(tolvin::LyricsEffectsSettings(spoilt) == tolvin::LyricsEffectsSettings(without));
    } else {
        check(tolvin::LyricsStyleSettings(spoilt).json() == tolvin::LyricsStyleSettings(without).json());
    }
}

}  // namespace

VANTOR_FUZZ_TARGET(lyricslook_fuzz) {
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
    const auto effectsWritten = effects.data();
    check(effectsWritten.has_value() && tolvin::LyricsEffectsSettings(effectsWritten) == effects);

    // The first two bytes choose the member and the damage.
    const std::uint8_t at = size > 0 ? data[0] : 0, how = size > 1 ? data[1] : 0;
    damagingOneMemberLeavesTheOthers(look.json(), at, how, false);
    damagingOneMemberLeavesTheOthers(std::string(effectsWritten->begin(), effectsWritten->end()), at, how, true);
    return 0;
}

}  // namespace lyricslook_fuzz
