#pragma once
// The glowing frame around a lyrics picture: whether a frame gets one and the glow record it is
// drawn with (the screen glow's pass, over the finished picture). A screen the screen glow already
// surrounds gets none.
#include <functional>
#include <optional>

#include "core/Glow/GlowLook.h"
#include "core/Lock/BeatDiduv.h"
#include "core/Lyrics/LyricsEffects.h"
#include "core/Lyrics/SceneRecords.h"
#include "core/Rendering/GlowUniforms.h"
#include "platform/windows/Screen.h"

namespace tolvin::FrameGlow {

inline constexpr double kickDecay = 0.26;
inline constexpr double breathPeriod = 6;
inline constexpr double baseGain = 0.72;
inline constexpr double stillBase = 0.576;
inline constexpr double bottomShare = 0.6;

// What one lyrics frame hands the glow.
struct Frame {
    bool clearBackdrop = false;         // a host that draws on a clear backdrop (desktop lyrics)
    LyricsEffectsSettings effects;      // the effects as the store holds them
    LyricsBackdrop backdrop{};          // the look's backdrop
    bool motion = true;                 // the look moves (off with Reduce Motion)
    double now = 0;                     // media time of the frame
    BeatDiduv diduv;                    // the shared beat feed
    PaletteColor accent, secondary;     // the frame's colours after the tint fade
    Size viewSize{};                    // the lyrics view's bounds, points
    double scale = 2;                   // the view's backing scale
    std::optional<Rect> windowFrame;    // the view's window, global points
    GpuFloat4 words{};                  // the eased words box: centre x, y, half width, half height (pixels)
};

// Whether the frame's host and effects want a glow at all (before any screen is looked at).
bool wanted(const Frame& frame);
// The glow's look for a frame: the breathing and beat swell of the feed, the frame's colours.
GlowLook look(const Frame& frame);
// The shape of a lyrics view on `screen`: no notch and square corners unless its window spans the
// screen's top edge.
GlowScreenShape surfaceShape(Size size, double scale, const std::optional<Rect>& windowFrame,
                             const platform::Screen& screen);
// The record, or none when the frame gets no glow. `screen`: the window's screen, else the first
// one; `screenGlowShows`: whether the screen glow lights that screen.
std::optional<GlowUniforms> uniforms(const Frame& frame, const platform::Screen* screen, bool screenGlowShows);
inline std::optional<GlowUniforms> uniforms(const Frame& frame, const std::optional<platform::Screen>& screen,
                                            bool screenGlowShows) {
    return uniforms(frame, screen ? &*screen : nullptr, screenGlowShows);
}

// Whether a visible screen-glow window stands on `screen` (none does before the glow's windows
// answer through setBeatGlowShows).
bool beatGlowShows(const platform::Screen& screen);
// Set by the glow's windows, which stand above the lyrics, once one is live.
void setBeatGlowShows(std::function<bool(const platform::Screen&)> shows);

}  // namespace tolvin::FrameGlow
