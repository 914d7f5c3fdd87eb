/*
 * Turns a position and a duration into clock texts and a fill, and picks the next moment to
 * redraw. A duration that is not above zero counts as unknown, which gives placeholders and an
 * empty fraction. EverySecond keeps no clock; its caller passes both dates.
 */
#include "core/Settings/TimeLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvin {

std::string TimeLine::clock(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds)) return placeholder;
    // A reading before the start shows as the start; a huge one is clamped short of overflow.
    const long long s = static_cast<long long>(std::clamp(std::floor(*seconds), 0.0, 9.0e15));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

double TimeLine::fraction() const {
    // Written as a negation so that a NaN duration is caught too.
    if (!(duration > 0)) return 0;
    const double f = position / duration;
    if (std::isnan(f)) return 0;
    return std::clamp(f, 0.0, 1.0);
}

std::string TimeLine::elapsedText() const { return duration > 0 ? clock(position) : placeholder; }

std::string TimeLine::remainingText() const {
    if (!(duration > 0)) return placeholder;
    double left = duration - position;
    if (std::isnan(left)) left = 0;
    return "-" + clock(std::max(left, 0.0));
}

std::string TimeLine::accessibilityLabel() const {
    return duration > 0 ? clock(position) + " of " + clock(duration) : "No song";
}

double TimeLine::filledWidth(double trackWidth) const { return std::max(fraction() * trackWidth, 4.0); }

std::optional<platform::Date> EverySecond::next(platform::Date start, platform::Date after) const {
    const double since = after - start;
    if (!std::isfinite(since)) return std::nullopt;
    if (since < 0) return start;
    if (!running) return std::nullopt;
    // Flooring and adding one is strictly later than after: both 2.0 and 2.4 seconds give start +
    // 3.
    return start + (std::floor(since) + 1);
}

}  // namespace tolvin
