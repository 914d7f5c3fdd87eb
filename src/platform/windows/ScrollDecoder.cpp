/*
 * Subtracts each valuator's previous reading from its new one to get scroll deltas, and derives
 * gesture phases from the time of the last movement. `motion` starts or continues a gesture, while
 * `due` and `tick` read the same `lastMove_` to end it.
 */
#include "platform/windows/ScrollDecoder.h"

#include <cmath>

namespace platform {

void ScrollDecoder::setValuators(std::vector<ScrollValuator> valuators) {
    valuators_ = std::move(valuators);
    reset();
}

void ScrollDecoder::reset() {
    last_.clear();
    lastMove_.reset();
}

std::optional<Event> ScrollDecoder::motion(const std::map<int, double>& values, double time) {
    double dx = 0, dy = 0;
    for (const auto& v : valuators_) {
        auto it = values.find(v.number);
        if (it == values.end() || !std::isfinite(it->second)) continue;
        auto seen = last_.find(v.number);
        std::optional<double> before;
        if (seen != last_.end()) before = seen->second;
        // Stored before the checks below, so a first reading becomes the baseline and a reading
        // with an unusable increment still updates it.
        last_[v.number] = it->second;
        if (!before || !(v.increment != 0 && std::isfinite(v.increment))) continue;
        // With an increment of 120, going from 240 to 300 is 0.5 notch, so `dy` becomes -5 points.
        // `fabs` leaves the direction to the values alone.
        double notches = (it->second - *before) / std::fabs(v.increment);
        if (!std::isfinite(notches)) continue;
        // Growing values scroll toward the end: negative deltas, as a notch down gives.
        (v.horizontal ? dx : dy) -= notches * kPointsPerNotch;
    }
    if (dx == 0 && dy == 0) return std::nullopt;
    Event e;
    e.type = EventType::scrollWheel;
    e.timestamp = time;
    e.scrollingDeltaX = dx;
    e.scrollingDeltaY = dy;
    e.hasPreciseScrollingDeltas = true;
    // A pause of `kGestureGap` or more gives `began`, even if no `tick` ran in between.
    e.phase = lastMove_ && time - *lastMove_ < kGestureGap ? EventPhase::changed : EventPhase::began;
    lastMove_ = time;
    return e;
}

std::optional<double> ScrollDecoder::due() const {
    if (!lastMove_) return std::nullopt;
    return *lastMove_ + kGestureGap;
}

std::optional<Event> ScrollDecoder::tick(double time) {
    if (!lastMove_ || time - *lastMove_ < kGestureGap) return std::nullopt;
    Event e;
    e.type = EventType::scrollWheel;
    e.timestamp = time;
    e.hasPreciseScrollingDeltas = true;
    e.phase = EventPhase::ended;
    // Without this, later ticks would send `ended` again.
    lastMove_.reset();
    return e;
}

}  // namespace platform
