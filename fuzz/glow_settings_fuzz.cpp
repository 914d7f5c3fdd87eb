// libFuzzer target for stored glow settings: any value of any kind under each key reads as
// settings within their ranges that write back and read again unchanged; any bytes as a colour
// text give none or a colour whose text parses back to it. Bytes also drive a glow record, whose
// fields stay finite for finite looks.
// fuzz-libs: tolvin_core_Glow
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Glow/GlowLook.h"
#include "core/Glow/GlowSettings.h"

namespace glow_settings_fuzz {

using fuzzinput::check;
using platform::PlistValue;

namespace {
PlistValue anyValue(fuzzinput::Reader& in) {
    switch (in.byte() % 5) {
    case 0: return in.text();
    case 1: return in.value<double>();
    case 2: return in.value<std::int64_t>();
    case 3: return bool(in.byte() & 1);
    default: return PlistValue(platform::PlistArray{});
    }
}
bool unit(double v) { return v >= 0 && v <= 1; }
}  // namespace

VANTOR_FUZZ_TARGET(glow_settings_fuzz) {
    fuzzinput::Reader in(data, size);
    std::map<std::string, PlistValue> stored;
    for (const char* key : tolvin::GlowSettings::Key::all)
        if (in.byte() & 1) stored[key] = anyValue(in);
    const auto lookup = [&](const std::string& key) -> std::optional<PlistValue> {
        auto it = stored.find(key);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    };
    const tolvin::GlowSettings s(lookup);
    check(unit(s.brightness) && unit(s.thickness) && unit(s.motion));
    const auto written = s.stored();
    const tolvin::GlowSettings again([&](const std::string& key) -> std::optional<PlistValue> {
        auto it = written.find(key);
        if (it == written.end()) return std::nullopt;
        return it->second;
    });
    check(again == s);

    const std::string text = in.text();
    if (auto colour = tolvin::PaletteColor::fromHex(text)) {
        check(unit(colour->r) && unit(colour->g) && unit(colour->b));
        check(tolvin::PaletteColor::fromHex(colour->hex()) == colour);
    }

    tolvin::GlowLook look;
    look.style = tolvin::glowstyle::allCases[in.byte() % 4];
    look.thickness = s.thickness;
    look.brightness = s.brightness;
    look.motion = s.motion;
    look.time = in.value<double>();
    look.runner = in.value<double>();
    look.swell = in.value<double>();
    look.level = in.value<double>();
    look.presence = 1;
    const tolvin::GlowScreenShape shape{{double(in.value<std::uint16_t>()), double(in.value<std::uint16_t>())},
                                        double(1 + in.byte() % 3), {}, 0};
    const auto u = tolvin::glowUniforms(look, shape);
    check(std::isfinite(u.band) && std::isfinite(u.runner[0]) && std::isfinite(u.runner[3]));
    if (std::isfinite(look.swell)) check(std::isfinite(u.runner2[1]));
    return 0;
}

}  // namespace glow_settings_fuzz
