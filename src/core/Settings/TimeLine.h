#pragma once
// The player card's time line: its clock texts and fill, and the once-a-second schedule that
// advances it only while a song with a known length plays on a shown page.
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace tolvin {

struct TimeLine {
    double position = 0, duration = 0;

    // "m:ss" with minutes never folded into hours (3725 s: "62:05"); absent or not finite gives
    // the placeholder "–:––".
    static std::string clock(std::optional<double> seconds);
    static constexpr const char* placeholder = "\u2013:\u2013\u2013";

    // 0...1; 0 without a duration or when the quotient is not a number.
    double fraction() const;
    std::string elapsedText() const;
    // "-" and what is left, never below "-0:00".
    std::string remainingText() const;
    // "1:05 of 3:30", or "No song".
    std::string accessibilityLabel() const;
    // The filled part's width on a track this wide: never below a 4-point dot.
    double filledWidth(double trackWidth) const;
};

// The dates the time line is drawn at: `start` and, while running, each whole second after it.
struct EverySecond {
    bool running = false;
    // The first entry later than `after`. Stopped, the schedule holds `start` alone: drawn once,
    // then it waits for the next re-render.
    std::optional<platform::Date> next(platform::Date start, platform::Date after) const;
};

}  // namespace tolvin
