/*
 * Reads and writes the effect switches as JSON and computes the pulse of the frame glow. Reading
 * is lenient per member, so one bad value leaves the others intact. For the glow, shape turns kick
 * and time into a width and brightness, and shaderValues converts those into shader inputs.
 */
#include "core/Lyrics/LyricsEffects.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/Lyrics/LenientJson.h"
#include "platform/text/Unicode.h"

namespace tolvin {
namespace {

// A value of another type, such as 1 or null, counts as missing.
bool boolMember(const nlohmann::json& object, const char* key, bool fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

LyricsEffectsSettings::LyricsEffectsSettings(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return;
    // Member by member: one the reader cannot take keeps its default and costs nothing else.
    const auto read = lenient_json::readableObject(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!read) return;
    const nlohmann::json& object = *read;
    frameGlow = boolMember(object, "frameGlow", false);
    glass = boolMember(object, "glassPool", false);
    movingBlur = boolMember(object, "movingBlur", true);
    auto it = object.find("desktopBackdrop");
    if (it != object.end() && it->is_string()) {
        // This test is case-sensitive and runs before lowercasing. Leaving the optional empty is
        // what lets the desktop picture show.
        const std::string& raw = it->get_ref<const std::string&>();
        // "glass" was once a backdrop of its own; it now means the desktop picture.
        if (raw != "glass") {
            // Any unknown name ends up as the cover.
            const std::string lower = platform::unicode::lowercased(raw);
            desktopBackdrop = lower == "white"   ? LyricsBackdrop::white
                              : lower == "black" ? LyricsBackdrop::black
                                                 : LyricsBackdrop::cover;
        }
    }
}

std::optional<std::vector<std::uint8_t>> LyricsEffectsSettings::data() const {
    nlohmann::json o = nlohmann::json::object();
    o["frameGlow"] = frameGlow;
    // No backdrop is stored by leaving the key out, which reads back as none.
    if (desktopBackdrop) o["desktopBackdrop"] = lyrics_backdrop::rawValue(*desktopBackdrop);
    o["glassPool"] = glass;
    o["movingBlur"] = movingBlur;
    const std::string text = o.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

FrameGlowShape FrameGlowEnvelope::shape(double kick, double time, bool motion) {
    if (!motion) return {1.0, still};
    constexpr double twoPi = 6.283185307179586;
    // Breath is 0.7 at time 0 and 1 at time 3. A full kick thus gives width 1.35 at both, with
    // brightness 0.945 and then 1.35.
    const double breath = breathLow + (1 - breathLow) * (0.5 - 0.5 * std::cos(twoPi * time / breathPeriod));
    // A NaN kick counts as no kick.
    const double swell = kick > 0 ? 1 + kickBoost * std::min(kick, 1.0) : 1.0;
    return {swell, swell * breath};
}

FrameGlowEnvelope::ShaderValues FrameGlowEnvelope::shaderValues(const FrameGlowShape& shape, double base) {
    // Maps width 0.75 to 0 and 1.35, the widest swell, to 1; the resting width 1 gives about 0.42.
    const double e = (shape.width - 0.75) / 0.6;
    // std::clamp would pass a NaN through, so it is caught first.
    const double energy = std::isnan(e) ? 0.0 : std::clamp(e, 0.0, 1.0);
    // The divisor runs from 0.35 to 1, so it never reaches zero.
    return {energy, shape.brightness * base / (0.35 + 0.65 * energy)};
}

}  // namespace tolvin
