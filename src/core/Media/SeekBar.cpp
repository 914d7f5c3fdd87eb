/*
 * Converts between song positions and bar fractions, and derives seek targets and label texts from
 * them. Both constructors put the length through the same check, so the other methods can take 0
 * to mean no known length and divide only by a positive one. Steps end in the same clamp as direct
 * seeks, and the labels get their clock text from TimeFormat.
 */
#include "core/Media/SeekBar.h"

#include <algorithm>
#include <cmath>

#include "core/Media/TimeFormat.h"

namespace tolvin {

namespace {
double saneDuration(double d) { return (std::isfinite(d) && d >= 0) ? d : 0; }
}  // namespace

// The seekable test reads the member already checked, so duration must stay declared before
// canSeek.
SeekBar::SeekBar(double d, bool seekable) : duration(saneDuration(d)), canSeek(seekable && duration > 0) {}

SeekBar::SeekBar(const std::optional<PlaybackSnapshot>& snapshot) {
    duration = (snapshot && snapshot->track) ? saneDuration(snapshot->track->duration) : 0;
    canSeek = duration > 0;
}

double SeekBar::fraction(double position) const {
    if (duration == 0 || !std::isfinite(position)) return 0;
    return std::clamp(position / duration, 0.0, 1.0);
}

double SeekBar::position(double fraction) const {
    if (duration == 0 || !std::isfinite(fraction)) return 0;
    return duration * std::clamp(fraction, 0.0, 1.0);
}

double SeekBar::position(double x, double width) const {
    return position(width > 0 ? x / width : 0.0);
}

std::optional<double> SeekBar::target(double position) const {
    if (!canSeek || !std::isfinite(position)) return std::nullopt;
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs: 200 s allows 0 to
    // 199, 0.5 s only 0.
    return std::clamp(position, 0.0, std::max(duration - endGuard, 0.0));
}

std::optional<double> SeekBar::stepped(double from, bool forward) const {
    if (!canSeek) return std::nullopt;
    const double p = forward ? from + step : from - step;
    if (!std::isfinite(p)) return std::nullopt;
    return target(p);
}

std::string SeekBar::elapsedText(double position) const {
    double p = std::max(position, 0.0);
    if (duration > 0) p = std::min(p, duration);
    return TimeFormat::clock(p);
}

std::string SeekBar::remainingText(double position) const {
    if (duration == 0) return "Live";
    // The negated test also sends NaN to the full length. Rounding up turns 120.5 s left into
    // "-2:01".
    double remaining = !(position > 0) ? duration : std::max(duration - position, 0.0);
    return "-" + TimeFormat::clock(std::ceil(remaining));
}

std::string SeekBar::accessibilityValue(double position) const {
    const double p = std::max(position, 0.0);
    if (duration > 0) return TimeFormat::clock(std::min(p, duration)) + " of " + TimeFormat::clock(duration);
    return TimeFormat::clock(p) + ", live";
}

platform::Date SeekBar::tickStart(const PlaybackSnapshot& snapshot) {
    platform::Date d = snapshot.capturedAt;
    if (!std::isfinite(snapshot.position)) return d;
    // Steps back by the fraction of a second: position 42.25 captured at 100.0 gives 99.75.
    d.secondsSince1970 += std::floor(snapshot.position) - snapshot.position;
    return d;
}

}  // namespace tolvin
