#pragma once
// The extra lyric effects the user switches (frame glow, desktop backdrop, glass, flowing
// colours), stored as JSON under "lyrics.effects", and the arithmetic of the frame glow.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Lyrics/LyricsLook.h"

namespace tolvin {

struct LyricsEffectsSettings {
    bool frameGlow = false;
    std::optional<LyricsBackdrop> desktopBackdrop;  // none lets the desktop picture show
    bool glass = false;                             // stored as "glassPool"
    bool movingBlur = true;

    LyricsEffectsSettings() = default;
    LyricsEffectsSettings(bool frameGlow, std::optional<LyricsBackdrop> desktopBackdrop, bool glass, bool movingBlur)
        : frameGlow(frameGlow), desktopBackdrop(desktopBackdrop), glass(glass), movingBlur(movingBlur) {}

    // Never fails: anything but a JSON object gives the defaults; each member falls back alone.
    explicit LyricsEffectsSettings(const std::optional<std::vector<std::uint8_t>>& data);
    std::optional<std::vector<std::uint8_t>> data() const;

    bool showsFrameGlow(LyricsBackdrop on) const { return frameGlow && on != LyricsBackdrop::white; }

    bool operator==(const LyricsEffectsSettings&) const = default;
};

struct FrameGlowShape {
    double width = 1;
    double brightness = 1;
    bool operator==(const FrameGlowShape&) const = default;
};

namespace FrameGlowEnvelope {
inline constexpr double kickBoost = 0.35;
inline constexpr double breathPeriod = 6;
inline constexpr double breathLow = 0.7;
inline constexpr double still = 0.8;

struct ShaderValues {
    double energy = 0;
    double brightness = 0;
    bool operator==(const ShaderValues&) const = default;
};

// A slow breath between 0.7 and 1 every 6 s, swollen by up to 35 % by the beat's kick.
FrameGlowShape shape(double kick, double time, bool motion);
ShaderValues shaderValues(const FrameGlowShape& shape, double base);
}  // namespace FrameGlowEnvelope

}  // namespace tolvin
