/*
 * Holds an anchor, a position with the time it was true, and runs forward from it at normal speed
 * while playing. update decides whether a reading replaces the anchor at once (new track, firm
 * after provisional, seek) or is blended in as drift; position and lyricsTime change nothing.
 */
#include "core/Lyrics/PlaybackClock.h"

#include <cmath>

namespace tolvin {

double PlaybackClock::clampedPosition(double x) const {
    // NaN fails the test and gives 0. A duration_ of 0 means unknown and sets no upper limit.
    if (!(x > 0)) return 0;
    return duration_ > 0 && x > duration_ ? duration_ : x;
}

void PlaybackClock::anchor(double x, double at) {
    anchorPosition_ = clampedPosition(x);
    anchorTime_ = at;
    correction_ = 0;
}

double PlaybackClock::position(double at) const {
    double p = anchorPosition_;
    if (isPlaying_) {
        const double elapsed = at - anchorTime_;
        const double e = elapsed > 0 ? elapsed : 0;  // NaN and the past give 0
        const double blend = e / slewDuration;
        // A correction of 0.4 adds 0.2 after one second and the whole 0.4 from two seconds on.
        p += e + correction_ * (blend < 1 ? blend : 1);
    }
    if (!(p > 0)) return 0;
    if (duration_ > 0 && p > duration_) return duration_;
    return p;
}

double PlaybackClock::lyricsTime(double at) const {
    const double t = position(at) + offset_;
    return t > 0 ? t : 0;
}

void PlaybackClock::update(const std::optional<std::string>& trackID, double position, bool isPlaying,
                           double duration, double at, bool provisional) {
    duration_ = std::isfinite(duration) && duration > 0 ? duration : 0;
    if (!std::isfinite(position)) position = 0;

    if (trackID != trackID_) {
        trackID_ = trackID;
        anchor(position, at);
        isPlaying_ = isPlaying;
        provisional_ = provisional;
        ++seekCount_;
        return;
    }
    if (provisional_ && !provisional) {
        // The firm reading replaces the provisional one; not a seek.
        anchor(position, at);
        isPlaying_ = isPlaying;
        provisional_ = false;
        return;
    }
    // Worked out before the anchor and the playing state change, since it needs the old ones.
    const double predicted = this->position(at);
    if (std::fabs(position - predicted) > seekThreshold) {
        anchor(position, at);
        isPlaying_ = isPlaying;
        provisional_ = provisional;
        ++seekCount_;
        return;
    }
    // Drift: blend it in while playing; when paused never step backwards.
    anchorTime_ = at;
    provisional_ = provisional;
    if (isPlaying) {
        // Anchoring at the prediction keeps the shown position from jumping; the difference goes
        // into correction_.
        anchorPosition_ = predicted;
        correction_ = position - predicted;
    } else {
        const double x = clampedPosition(position);
        anchorPosition_ = predicted > x ? predicted : x;
        correction_ = 0;
    }
    isPlaying_ = isPlaying;
}

void PlaybackClock::seek(double to, double at) {
    anchor(std::isfinite(to) ? to : 0, at);
    ++seekCount_;
}

void PlaybackClock::reset() { *this = PlaybackClock(); }

}  // namespace tolvin
