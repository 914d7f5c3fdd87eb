/*
 * Decides whether desktop lyrics show: while playing, and for a grace period after a pause, whose
 * end is the deadline.
 */
#include "core/Lyrics/LyricsPolicies.h"

namespace tolvin {

bool DesktopLyricsPolicy::shows(const Inputs& in, platform::Date now) {
    if (!in.enabled || !in.featureActive || !in.hasTimedLyrics || in.isLocked) return false;
    if (in.isPlaying) return true;
    // Strictly less, so at the deadline itself the lyrics are already hidden.
    return in.pausedSince && (now - *in.pausedSince) < pauseGrace;
}

std::optional<platform::Date> DesktopLyricsPolicy::nextDeadline(const Inputs& in) {
    if (in.isPlaying || !in.pausedSince) return std::nullopt;
    return *in.pausedSince + pauseGrace;
}

}  // namespace tolvin
