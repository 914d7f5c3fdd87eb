#pragma once
// The equalizer's ten-band layout, its built-in presets and the user's settings with
// their stored form in user defaults.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Audio/Biquad.h"
#include "platform/foundation/PropertyList.h"

namespace tolvin {

struct EQBand {
    double frequency = 0;
    BiquadKind kind = BiquadKind::peaking;
    double q = 0;

    // Slider caption: "32", "125", "1k", "16k".
    std::string label() const;

    bool operator==(const EQBand&) const = default;
};

struct DecibelRange {
    double lowerBound;
    double upperBound;
    bool contains(double v) const { return v >= lowerBound && v <= upperBound; }
};

namespace EQLayout {
inline constexpr DecibelRange gainRange{-12, 12};
inline constexpr DecibelRange preampRange{-12, 12};
inline constexpr double octaveQ = 1.4142135623730951;
inline constexpr double shelfQ = 0.7071067811865475;
inline constexpr int bandCount = 10;
extern const std::vector<EQBand> bands;
extern const std::vector<double> flat;

// Exactly bandCount gains: missing or non-finite entries become 0, the rest are kept
// within gainRange, extra entries are dropped.
std::vector<double> clamp(const std::vector<double>& gains);
// Non-finite gives 0; otherwise kept within preampRange.
double clampPreamp(double db);
}  // namespace EQLayout

struct EQPreset {
    std::string id;
    std::string name;
    std::vector<double> gains;
    double preamp = 0;

    EQPreset(std::string id, std::string name, const std::vector<double>& gains, double preamp);

    static constexpr const char* customID = "custom";
    static const EQPreset flat;
    static const EQPreset bassBoost;
    static const EQPreset vocal;
    static const EQPreset treble;
    static const EQPreset loudness;
    static const std::vector<EQPreset>& builtIn();
    static std::optional<EQPreset> builtIn(const std::string& id);

    bool operator==(const EQPreset&) const = default;
};

struct EQSettings {
    struct Key {
        static constexpr const char* preset = "equalizer.preset";
        static constexpr const char* custom = "equalizer.customGains";
        static constexpr const char* preamp = "equalizer.preamp";
        static constexpr std::array<const char*, 3> all{preset, custom, preamp};
    };
    using Lookup = std::function<std::optional<platform::PlistValue>(const std::string& key)>;

    std::string presetID = "flat";
    std::vector<double> customGains = EQLayout::flat;
    double preamp = 0;

    EQSettings() = default;
    // Reads the three stored entries; each bad or missing one falls back to its default.
    explicit EQSettings(const Lookup& reading);

    // The three entries to write back, by key.
    platform::PlistDictionary stored() const;

    bool isCustom() const { return presetID == EQPreset::customID; }
    // The gains in force.
    std::vector<double> gains() const;
    std::string presetName() const;
    bool isFlat() const;

    void select(const EQPreset& preset);
    // A band outside 0 … 9 changes nothing; otherwise the gains in force, with that band
    // replaced, become the custom curve.
    void setGain(double gain, int band);
    void setPreamp(double db);

    bool operator==(const EQSettings&) const = default;
};

}  // namespace tolvin
