/*
 * Turns one lyrics frame into the record its surrounding glow is drawn with, or into nothing. The
 * frame's host and effects are asked first, then the screen, and only after that are the look and
 * the surface shape computed and joined. Whether another glow lights a screen is answered by a
 * replaceable function kept here; uniforms takes that answer as a flag and does not ask for it.
 */
#include "app/Lyrics/FrameGlow.h"

#include <algorithm>
#include <cmath>

#include "core/Island/Notch.h"

namespace tolvin::FrameGlow {

GlowLook look(const Frame& frame) {
    double base, pulse;
    if (frame.motion) {
        const double dt = frame.now - frame.diduv.lastBeat;
        // A beat stamped later than the frame, or a time that is not finite, gives no kick. At
        // strength 1 and dt 0.26 the kick is about 0.37, boost 1.13 and pulse 0.63.
        const double kick = std::isfinite(dt) && dt >= 0 ? frame.diduv.strength * std::exp(-dt / kickDecay) : 0;
        const double breath = 0.7 + 0.3 * (0.5 - 0.5 * std::cos(2 * M_PI * frame.now / breathPeriod));
        const double boost = kick > 0 ? 1 + 0.35 * std::min(kick, 1.0) : 1;
        base = breath * boost * baseGain;
        pulse = std::clamp((boost - 0.75) / 0.6, 0.0, 1.0);
    } else {
        base = stillBase;
        // Equals the pulse of a moving frame without a kick, (1 - 0.75) / 0.6, so brightness comes
        // to 0.576 / 0.621, about 0.93.
        pulse = 0.25 / 0.6;
    }
    GlowLook l;
    l.style = GlowStyle::edges;
    l.first = frame.accent;
    l.second = frame.secondary;
    l.thickness = 1.0;
    l.brightness = base / (0.35 + 0.65 * pulse);
    l.motion = 0.2;
    l.time = frame.motion ? frame.now : 0;
    l.diduv = pulse;
    l.level = 0;
    l.presence = 1;
    l.runner = 0;
    l.swell = 0;
    return l;
}

GlowScreenShape surfaceShape(Size size, double scale, const std::optional<Rect>& windowFrame,
                             const platform::Screen& screen) {
    GlowScreenShape shape;
    shape.size = size;
    shape.scale = scale;
    const NotchSpec notch =
        NotchSpec::resolve(screen.frame.width(), screen.safeAreaTopInset,
                           screen.auxiliaryTopLeftArea ? std::optional(screen.auxiliaryTopLeftArea->width()) : std::nullopt,
                           screen.auxiliaryTopRightArea ? std::optional(screen.auxiliaryTopRightArea->width()) : std::nullopt,
                           screen.menuBarHeight());
    if (notch.isPhysical) shape.notch = notch.size;
    shape.cornerRadius = screen.isBuiltIn ? 10 : 0;
    if (windowFrame) {
        // The top edge is maxY, with one point of tolerance. Without a window frame the screen's
        // own notch and corners stay.
        const bool spansTop = std::abs(windowFrame->maxY() - screen.frame.maxY()) <= 1 &&
                              windowFrame->width() >= screen.frame.width() - 1;
        if (!spansTop) {
            shape.notch = {};
            shape.cornerRadius = 0;
        }
    }
    return shape;
}

bool wanted(const Frame& frame) {
    if (frame.clearBackdrop && !frame.effects.desktopBackdrop) return false;
    return frame.effects.showsFrameGlow(frame.backdrop);
}

std::optional<GlowUniforms> uniforms(const Frame& frame, const platform::Screen* screen, bool screenGlowShows) {
    if (!wanted(frame)) return std::nullopt;
    if (!screen || screenGlowShows) return std::nullopt;
    GlowUniforms u = glowUniforms(look(frame), surfaceShape(frame.viewSize, frame.scale, frame.windowFrame, *screen));
    u.bottom = float(bottomShare);
    const GpuFloat4& w = frame.words;
    // Centre and half extents become edges: centre 960, 540 with halves 300, 100 gives 660, 440,
    // 1260, 640.
    if (w.z > 0 && w.w > 0) u.keepOut = {w.x - w.z, w.y - w.w, w.x + w.z, w.y + w.w};
    return u;
}

namespace {
std::function<bool(const platform::Screen&)>& beatGlowQuestion() {
    static std::function<bool(const platform::Screen&)> shows;  // the main thread's
    return shows;
}
}  // namespace

bool beatGlowShows(const platform::Screen& screen) { return beatGlowQuestion() && beatGlowQuestion()(screen); }

void setBeatGlowShows(std::function<bool(const platform::Screen&)> shows) { beatGlowQuestion() = std::move(shows); }

}  // namespace tolvin::FrameGlow
