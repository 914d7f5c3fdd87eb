#pragma once
// What fills the island when it is not open: the live activity (the song's cover left of the
// notch, bouncing music bars right of it) and the volume or brightness HUD (icon and percentage
// left, the 16-step level right). The middle, as wide as the notch, stays empty.
#include <memory>
#include <optional>
#include <string>

#include "app/Media/NowPlayingService.h"
#include "core/Island/IslandModel.h"
#include "core/Island/Notch.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace tolvin {

// The bars' fixed table: scale from, scale to, seconds per stroke. Different durations keep
// them out of phase.
struct MusicBar {
    double from, to, duration;
};
inline constexpr MusicBar musicBars[4] = {{0.35, 0.9, 0.42}, {0.5, 1.0, 0.31}, {0.3, 0.75, 0.5}, {0.45, 0.95, 0.37}};
inline constexpr double musicBarWidth = 3, musicBarSpacing = 2.5;
inline constexpr double musicBarsWidth = 19.5, musicBarsHeight = 14;
// Frames a second the bouncing bars ask for.
inline constexpr int musicBarsFrameRate = 30;
// The least change of a bar's height, in device pixels, worth a frame: one pixel, so each edge
// (the bars scale about their middle) has moved by half of one.
inline constexpr double musicBarsVisibleStep = 1;

// The cover square: the image filling it, or a dim placeholder with a note; a new track or a
// cover arriving cross-fades in 0.25 s.
platform::ui::View ArtworkView(platform::ImageRef image, std::optional<std::string> trackID, double size,
                               double cornerRadius);
// Four bars bouncing in `tint`; standing still at their mid heights under Reduce Motion.
platform::ui::View MusicBars(platform::Color tint);
platform::ui::View LiveActivityView(std::shared_ptr<NowPlayingService> nowPlaying, const NotchSpec& notch);
platform::ui::View HUDView(const HUDEvent& event, const NotchSpec& notch);

// The HUD's symbol and the number it shows.
std::string hudSymbol(const HUDEvent& event);
int hudPercent(const HUDEvent& event);

}  // namespace tolvin
