#pragma once
// The settings window's scaled-down lock stage: the real song or a built-in sample, the sample
// itself, the preview's size, scale and corners for a screen, and when it needs frames.
#include <array>
#include <optional>
#include <string_view>

#include "core/Lock/FlowGradient.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Geometry.h"

namespace tolvin::LockPreview {

enum class Source { live, sample };
std::string_view rawValue(Source source);
std::optional<Source> sourceFromRawValue(std::string_view raw);

inline constexpr double maxHeight = 300;
inline constexpr int maxFPS = 30;
inline constexpr platform::Size fallbackScreen{1512, 982};
inline constexpr double minimumTopInset = 24;

const Track& sampleTrack();
// sRGB triples the sample cover is painted from.
inline constexpr std::array<std::array<double, 3>, 3> sampleCoverColours{{
    {0.20, 0.24, 0.32},
    {0.42, 0.34, 0.44},
    {0.78, 0.66, 0.56},
}};

Source source(bool hasTrack);
// The screen when both sides are at least 1 (NaN is not), else the fallback screen.
platform::Size usable(platform::Size screen);
double aspect(platform::Size screen);
platform::Size size(platform::Size screen, double available, double maxHeight);
double maxWidth(platform::Size screen, double maxHeight);
// Stage points to preview points.
double scale(platform::Size screen, double width);
double cornerRadius(double width);
bool flows(LockBackground background, bool reduceMotion, bool flowingColours, bool visible);
bool wantsFrames(bool flows, bool showsLyrics, bool sceneWantsFrames);
double pixelsPerPoint(double backing, double shown);
PlaybackSnapshot sampleSnapshot(platform::Date at, double position);

}  // namespace tolvin::LockPreview
