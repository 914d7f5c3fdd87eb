// libFuzzer target for the stored equalizer settings: any value of any kind under each key (arrays
// of any length holding anything) reads as settings within their ranges, whose gains are ten
// finite values, which write back and read again unchanged, and which an edit keeps in range.
// fuzz-libs: tolvin_core_Audio
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Audio/EQSettings.h"

namespace eq_settings_fuzz {

using fuzzinput::check;
using platform::PlistValue;

namespace {
PlistValue anyScalar(fuzzinput::Reader& in) {
    switch (in.byte() % 4) {
    case 0: return in.text();
    case 1: return in.value<double>();
    case 2: return in.value<std::int64_t>();
    default: return bool(in.byte() & 1);
    }
}
PlistValue anyValue(fuzzinput::Reader& in) {
    if (in.byte() % 3 != 0) return anyScalar(in);
    platform::PlistArray items;
    const int n = in.byte() % 24;
    for (int i = 0; i < n && !in.empty(); ++i) items.push_back(anyScalar(in));
    return PlistValue(std::move(items));
}
bool inRange(double v, tolvin::DecibelRange r) { return std::isfinite(v) && r.contains(v); }
}  // namespace

VANTOR_FUZZ_TARGET(eq_settings_fuzz) {
    fuzzinput::Reader in(data, size);
    std::map<std::string, PlistValue> stored;
    for (const char* key : tolvin::EQSettings::Key::all)
        if (in.byte() & 1) stored[key] = anyValue(in);
    const auto lookup = [&](const std::string& key) -> std::optional<PlistValue> {
        auto it = stored.find(key);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    };
    tolvin::EQSettings s(lookup);
    const auto inBounds = [](const tolvin::EQSettings& settings) {
        fuzzinput::check(inRange(settings.preamp, tolvin::EQLayout::preampRange));
        const auto gains = settings.gains();
        fuzzinput::check(gains.size() == std::size_t(tolvin::EQLayout::bandCount));
        for (double g : gains) fuzzinput::check(inRange(g, tolvin::EQLayout::gainRange));
        fuzzinput::check(!settings.presetName().empty());
    };
    inBounds(s);
    const auto written = s.stored();
    const tolvin::EQSettings again([&](const std::string& key) -> std::optional<PlistValue> {
        auto it = written.find(key);
        if (it == written.end()) return std::nullopt;
        return it->second;
    });
    fuzzinput::check(again == s);

    // Edits with any numbers keep the settings in range.
    s.setGain(in.value<double>(), int(in.byte()) - 8);
    s.setPreamp(in.value<double>());
    inBounds(s);
    return 0;
}

}  // namespace eq_settings_fuzz
