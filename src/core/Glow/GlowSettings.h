#pragma once
// The screen glow's settings with their stored form, its styles and modes, the fade between two
// colour pairs when the song changes, and the envelope that turns beats and sound readings into a
// pulse, a smoothed level and a presence. Plain values: every time is passed in, in seconds.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/Lock/CoverPalette.h"
#include "core/Lock/PaletteColor.h"
#include "platform/foundation/PropertyList.h"

namespace tolvin {

enum class GlowStyle { sides, corners, edges, runner };

namespace glowstyle {
inline constexpr std::array<GlowStyle, 4> allCases{GlowStyle::sides, GlowStyle::corners, GlowStyle::edges,
                                                   GlowStyle::runner};
const char* rawValue(GlowStyle style);
std::optional<GlowStyle> fromRaw(std::string_view raw);
const char* shortTitle(GlowStyle style);
const char* title(GlowStyle style);
// The style's place in allCases, which the shader takes as its style number.
std::int32_t shaderIndex(GlowStyle style);
// `step` places further along allCases, held at the first and the last style.
GlowStyle stepped(GlowStyle style, int step);
}  // namespace glowstyle

enum class GlowMode { calm, beat };

namespace glowmode {
inline constexpr std::array<GlowMode, 2> allCases{GlowMode::calm, GlowMode::beat};
const char* rawValue(GlowMode mode);
std::optional<GlowMode> fromRaw(std::string_view raw);
const char* title(GlowMode mode);
}  // namespace glowmode

using GlowColourPair = std::pair<PaletteColor, PaletteColor>;

struct GlowSettings {
    struct Key {
        static constexpr const char* style = "glow.style";
        static constexpr const char* mode = "glow.mode";
        static constexpr const char* brightness = "glow.brightness";
        static constexpr const char* thickness = "glow.thickness";
        static constexpr const char* motion = "glow.motion";
        static constexpr const char* first = "glow.first";
        static constexpr const char* second = "glow.second";
        static constexpr const char* useCoverColors = "glow.ownColors";
        static constexpr const char* wholeMac = "glow.wholeMac";
        static constexpr const char* onLockScreen = "glow.onLockScreen";
        static constexpr std::array<const char*, 10> all{style,  mode,   brightness,     thickness, motion,
                                                         first, second, useCoverColors, wholeMac,  onLockScreen};
    };
    using Lookup = std::function<std::optional<platform::PlistValue>(const std::string& key)>;

    static const PaletteColor& defaultFirst();
    static const PaletteColor& defaultSecond();

    GlowStyle style = GlowStyle::edges;
    GlowMode mode = GlowMode::beat;
    double brightness = 0.8;
    double thickness = 0.5;
    double motion = 0.5;
    PaletteColor first = defaultFirst();
    PaletteColor second = defaultSecond();
    bool useCoverColors = true;
    bool wholeMac = false;
    bool onLockScreen = true;

    GlowSettings() = default;
    // Every missing, mistyped or unusable stored value falls back to its field's default.
    explicit GlowSettings(const Lookup& reading);

    // The ten entries to write back, by key; numbers as they are, colours as hex texts.
    platform::PlistDictionary stored() const;

    // The pair the glow shows: the cover's (the neutral palette's without a cover) or the user's.
    GlowColourPair colors(const std::optional<CoverPalette>& cover) const;
    // A cover's pair: pale tints for a colourless cover, its own accent and secondary for a vivid one.
    static GlowColourPair songColors(const CoverPalette& palette);

    bool operator==(const GlowSettings&) const = default;
};

class GlowColourFade {
public:
    static constexpr double duration = 1.0;

    const std::optional<GlowColourPair>& from() const { return from_; }
    std::optional<double> startedAt() const { return startedAt_; }

    // No pair means no fade.
    void start(const std::optional<GlowColourPair>& pair, double now);
    // Ease-in-out cubic, 1 without a fade.
    double progress(double now) const;
    bool isRunning(double now) const;
    // The pair to show; once the fade has run out it is cleared and the target comes back as it is.
    GlowColourPair colours(const GlowColourPair& target, double now);

private:
    std::optional<GlowColourPair> from_;
    std::optional<double> startedAt_;
};

class GlowEnvelope {
public:
    double decay;
    double fadeOut = 1.2;
    double idleAfter = 3.0;

    explicit GlowEnvelope(double motion);
    // The beat pulse's time constant for a motion setting.
    static double decayFor(double motion);

    std::optional<double> lastBeat() const { return lastBeat_; }
    double lastBeatStrength() const { return lastBeatStrength_; }
    std::optional<double> lastSound() const { return lastSound_; }
    double smoothedLevel() const { return smoothedLevel_; }

    void beat(double at, double strength);
    void sound(double at, double level, bool audible);
    double diduv(double at) const;
    double presence(double at) const;
    bool isIdle(double at) const;
    // Calm breathing between 0.55 and 1, every 7 s at motion 0 and every 4 s at motion 1.
    static double breath(double at, double motion);

private:
    std::optional<double> lastBeat_;
    double lastBeatStrength_ = 0;
    std::optional<double> lastSound_;
    double smoothedLevel_ = 0;
};

}  // namespace tolvin
