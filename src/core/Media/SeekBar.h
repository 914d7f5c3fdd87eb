#pragma once
// The arithmetic of the seek bar: fractions, positions, clamped seek targets,
// ten-second steps and the label texts. The now-playing service also uses it
// to check and clamp seek commands.
#include <optional>
#include <string>

#include "core/Media/PlaybackModel.h"
#include "platform/foundation/Date.h"

namespace tolvin {

struct SeekBar {
    static constexpr double step = 10;     // seconds per accessibility step
    static constexpr double endGuard = 1;  // no seek comes closer than this to the end

    double duration = 0;  // finite, >= 0; 0 means no known length
    bool canSeek = false; // never true when duration is 0

    SeekBar() = default;
    SeekBar(double duration, bool canSeek);
    explicit SeekBar(const std::optional<PlaybackSnapshot>& snapshot);
    explicit SeekBar(const PlaybackSnapshot& snapshot) : SeekBar(std::optional<PlaybackSnapshot>(snapshot)) {}

    bool hasLength() const { return duration > 0; }
    double fraction(double position) const;
    double position(double fraction) const;  // position(forFraction:)
    double position(double x, double width) const;  // position(atX:width:)
    std::optional<double> target(double position) const;
    std::optional<double> stepped(double from, bool forward) const;
    std::string elapsedText(double position) const;
    std::string remainingText(double position) const;
    std::string accessibilityValue(double position) const;

    // The instant at which the snapshot's song time last passed a whole second.
    static platform::Date tickStart(const PlaybackSnapshot& snapshot);

    bool operator==(const SeekBar&) const = default;
};

}  // namespace tolvin
