#pragma once
// Turns sparse, jittery player positions into a smooth lyrics time. Times
// passed as `at` are seconds on one monotonic clock (the host's uptime); the
// clock never reads a clock itself.
#include <optional>
#include <string>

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
    bool isPlaying_ = false;
    double duration_ = 0;
    double offset_ = 0;
    int seekCount_ = 0;
    double anchorPosition_ = 0;
    double anchorTime_ = 0;
    double correction_ = 0;
    bool provisional_ = false;
};

}  // namespace tolvin
