/*
 * Holds the equalizer's bands and built-in curves, and keeps the user's choice within valid
 * limits. Stored entries, preset curves and slider changes pass through the same clamping, so
 * gains have one value per band in band order. The preset id decides which curve is in force: the
 * custom one, or a built-in looked up by that id.
 */
#include "core/Audio/EQSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvin {

// From 1000 Hz up the number is rounded to whole thousands, so 1500 would read "2k".
std::string EQBand::label() const {
    char text[64];
    if (frequency >= 1000)
        std::snprintf(text, sizeof text, "%.0fk", std::round(frequency / 1000));
    else
        std::snprintf(text, sizeof text, "%.0f", std::round(frequency));
    return text;
}

namespace EQLayout {

// The position in this list is the band index used by the gains, so its length must stay equal to
// bandCount.
const std::vector<EQBand> bands{
    {32, BiquadKind::lowShelf, shelfQ},  {64, BiquadKind::peaking, octaveQ},   {125, BiquadKind::peaking, octaveQ},
    {250, BiquadKind::peaking, octaveQ}, {500, BiquadKind::peaking, octaveQ},  {1000, BiquadKind::peaking, octaveQ},
    {2000, BiquadKind::peaking, octaveQ}, {4000, BiquadKind::peaking, octaveQ}, {8000, BiquadKind::peaking, octaveQ},
    {16000, BiquadKind::highShelf, shelfQ},
};

const std::vector<double> flat(bandCount, 0.0);

// Starting from zeros fills the gaps: {15, NaN, -3} becomes {12, 0, -3} followed by seven zeros.
std::vector<double> clamp(const std::vector<double>& gains) {
    std::vector<double> out(bandCount, 0.0);
    for (std::size_t i = 0; i < out.size() && i < gains.size(); ++i)
        if (std::isfinite(gains[i])) out[i] = std::clamp(gains[i], gainRange.lowerBound, gainRange.upperBound);
    return out;
}

double clampPreamp(double db) {
    // std::clamp would let NaN through, since each comparison with it is false.
    if (!std::isfinite(db)) return 0;
    return std::clamp(db, preampRange.lowerBound, preampRange.upperBound);
}

}  // namespace EQLayout

EQPreset::EQPreset(std::string id, std::string name, const std::vector<double>& gains, double preamp)
    : id(std::move(id)), name(std::move(name)), gains(EQLayout::clamp(gains)), preamp(EQLayout::clampPreamp(preamp)) {}

const EQPreset EQPreset::flat{"flat", "Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0};
const EQPreset EQPreset::bassBoost{"bassBoost", "Bass Boost", {6, 5, 4, 2.5, 1, 0, 0, 0, 0, 0}, -6};
const EQPreset EQPreset::vocal{"vocal", "Vocal", {-2, -2, -1, 0, 1.5, 3, 3.5, 2, 0, -1}, -4};
const EQPreset EQPreset::treble{"treble", "Treble", {0, 0, 0, 0, 0, 0.5, 2, 3.5, 5, 6}, -6};
const EQPreset EQPreset::loudness{"loudness", "Loudness", {5, 4, 2, 0, -1, -1.5, -1, 0.5, 3, 4.5}, -4.5};

const std::vector<EQPreset>& EQPreset::builtIn() {
    static const std::vector<EQPreset> all{flat, bassBoost, vocal, treble, loudness};
    return all;
}

std::optional<EQPreset> EQPreset::builtIn(const std::string& id) {
    for (const auto& preset : builtIn())
        if (preset.id == id) return preset;
    return std::nullopt;
}

namespace {

// A stored number of either kind, as a double.
std::optional<double> storedNumber(const platform::PlistValue& value) { return value.asNumber(); }

}  // namespace

EQSettings::EQSettings(const Lookup& reading) {
    if (auto stored = reading(Key::preset); stored && stored->stringPtr()) {
        const std::string& text = *stored->stringPtr();
        // An id that is neither custom nor built in is ignored, leaving the default in place.
        if (text == EQPreset::customID || EQPreset::builtIn(text)) presetID = text;
    }
    if (auto stored = reading(Key::custom); stored && stored->arrayPtr()) {
        std::vector<double> values;
        // An element that is not a number becomes 0 rather than being dropped, which would shift
        // later gains to the wrong bands.
        for (const auto& element : *stored->arrayPtr()) values.push_back(storedNumber(element).value_or(0));
        customGains = EQLayout::clamp(values);
    }
    if (auto stored = reading(Key::preamp))
        if (auto number = storedNumber(*stored)) preamp = EQLayout::clampPreamp(*number);
}

// The custom curve is written even while a built-in preset is chosen, so it survives until the
// user returns to it.
platform::PlistDictionary EQSettings::stored() const {
    platform::PlistArray gainsArray;
    for (double g : customGains) gainsArray.emplace_back(g);
    return {{Key::preset, presetID}, {Key::custom, gainsArray}, {Key::preamp, preamp}};
}

std::vector<double> EQSettings::gains() const {
    if (isCustom()) return customGains;
    if (auto preset = EQPreset::builtIn(presetID)) return preset->gains;
    return EQLayout::flat;
}

std::string EQSettings::presetName() const {
    if (isCustom()) return "Custom";
    if (auto preset = EQPreset::builtIn(presetID)) return preset->name;
    return "Flat";
}

// Both the curve and the preamp must lie within 0.05 dB of zero, so a custom curve of zeros counts
// as flat too.
bool EQSettings::isFlat() const {
    const auto g = gains();
    return std::all_of(g.begin(), g.end(), [](double x) { return std::abs(x) < 0.05; }) && std::abs(preamp) < 0.05;
}

// Takes the id and preamp but not the gains, which are looked up later; the custom curve stays
// untouched.
void EQSettings::select(const EQPreset& preset) {
    presetID = preset.id;
    preamp = preset.preamp;
}

void EQSettings::setGain(double gain, int band) {
    if (band < 0 || band >= EQLayout::bandCount) return;
    // Starts from the curve in force, so moving band 2 to 3 under Bass Boost gives 6, 5, 3, 2.5, 1
    // and zeros. This replaces an earlier custom curve and leaves the preamp alone.
    auto g = gains();
    g.resize(EQLayout::bandCount, 0.0);
    g[static_cast<std::size_t>(band)] = gain;
    customGains = EQLayout::clamp(g);
    presetID = EQPreset::customID;
}

void EQSettings::setPreamp(double db) { preamp = EQLayout::clampPreamp(db); }

}  // namespace tolvin
