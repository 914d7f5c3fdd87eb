#pragma once
// Turns sparse, jittery player positions into a smooth lyrics time. Times
// passed as `at` are seconds on one monotonic clock (the host's uptime); the
// clock never reads a clock itself.
#include <optional>
#include <string>

#include "core/App/InitialValues.h"

namespace tolvin {

class PlaybackClock {
public:
    static constexpr double seekThreshold = 1.5;
    static constexpr double slewDuration = 2;

    PlaybackClock() = default;

    const std::optional<std::string>& trackID() const { return trackID_; }
    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    double offset() const { return offset_; }
    void setOffset(double offset) { offset_ = offset; }
    int seekCount() const { return seekCount_; }

    // A reading of the player. A position or duration that is not a finite
    // number counts as 0.
    void update(const std::optional<std::string>& trackID, double position, bool isPlaying, double duration,
                double at, bool provisional);
    double position(double at) const;
    double lyricsTime(double at) const;
    void seek(double to, double at);
    void reset();

    bool operator==(const PlaybackClock&) const = default;

private:
    double clampedPosition(double x) const;
    void anchor(double x, double at);

    std::optional<std::string> trackID_;
    bool isPlaying_ = InitialValues::PlaybackClock::isPlaying;
    double duration_ = InitialValues::PlaybackClock::duration;
    double offset_ = InitialValues::PlaybackClock::offset;
    int seekCount_ = InitialValues::PlaybackClock::seekCount;
    double anchorPosition_ = InitialValues::PlaybackClock::anchorPosition;
    double anchorTime_ = InitialValues::PlaybackClock::anchorTime;
    double correction_ = InitialValues::PlaybackClock::correction;
    bool provisional_ = InitialValues::PlaybackClock::provisional;
};

}  // namespace tolvin
