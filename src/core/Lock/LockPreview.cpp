/*
 * Computes the preview's geometry and its sample content as plain functions of their arguments.
 * Screen sizes go through usable first, so aspect, size, maxWidth and scale agree on one screen
 * and divide by sides of at least 1. The width that size returns fits scale and cornerRadius, and
 * wantsFrames takes the answer of flows as its first argument.
 */
#include "core/Lock/LockPreview.h"

#include <algorithm>
#include <cmath>

namespace tolvin::LockPreview {

std::string_view rawValue(Source source) { return source == Source::sample ? "sample" : "live"; }

std::optional<Source> sourceFromRawValue(std::string_view raw) {
    for (auto s : {Source::live, Source::sample})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

const Track& sampleTrack() {
    static const Track track{"tolvin-lock-preview-sample", "Coffee on the Window", "Sample song", "Vantor", 214, std::nullopt};
    return track;
}

Source source(bool hasTrack) { return hasTrack ? Source::live : Source::sample; }

platform::Size usable(platform::Size screen) {
    return screen.width >= 1 && screen.height >= 1 ? screen : fallbackScreen;
}

double aspect(platform::Size screen) {
    const platform::Size s = usable(screen);
    return s.width / s.height;
}

namespace {
// NaN and negative widths count as nothing.
double atLeastZero(double v) { return v > 0 ? v : 0; }
}  // namespace

// The height follows from the final width, so the screen's shape is kept whichever limit applies.
// The 1512 x 982 fallback with largest 300 would be about 462 wide; with only 400 available it
// becomes 400 by about 260.
platform::Size size(platform::Size screen, double available, double largest) {
    const double a = aspect(screen);
    // An unknown (NaN) room or height gives no preview rather than an unbounded one.
    const double width = std::isnan(available) || std::isnan(largest) ? 0 : atLeastZero(std::min(largest * a, available));
    return {width, width / a};
}

double maxWidth(platform::Size screen, double largest) { return largest * aspect(screen); }

double scale(platform::Size screen, double width) { return atLeastZero(width) / usable(screen).width; }

// Proportional between the limits: width 462 gives about 10.2, while widths under about 273 stay
// at 6.
double cornerRadius(double width) { return std::clamp(0.022 * atLeastZero(width), 6.0, 14.0); }

bool flows(LockBackground background, bool reduceMotion, bool flowingColours, bool visible) {
    return visible && background == LockBackground::living && flowingColours && !reduceMotion;
}

bool wantsFrames(bool flows, bool showsLyrics, bool sceneWantsFrames) { return flows || (showsLyrics && sceneWantsFrames); }

// A backing that is not positive and finite counts as 2. The shown scale can only lower the
// density: backing 2 shown at 0.3 gives 0.6, at 1.5 still 2.
double pixelsPerPoint(double backing, double shown) {
    const double b = backing > 0 && std::isfinite(backing) ? backing : 2;
    if (std::isfinite(shown) && shown > 0) return b * std::clamp(shown, 0.1, 1.0);
    return b;
}

PlaybackSnapshot sampleSnapshot(platform::Date at, double position) {
    PlaybackSnapshot s;
    s.app = PlayerApp::music;
    s.state = PlaybackState::playing;
    s.track = sampleTrack();
    s.position = position;
    s.capturedAt = at;
    s.isProvisional = false;
    s.sourceBundleID = std::nullopt;
    return s;
}

}  // namespace tolvin::LockPreview
