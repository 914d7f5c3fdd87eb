#pragma once
// Smooth scrolling from XInput2 scroll valuators.
//
// A touchpad or a free-spinning wheel reports scrolling as valuators: absolute values that grow
// as the content scrolls down (or right); one `increment` is one wheel notch. The decoder turns
// successive values into precise scroll events (`hasPreciseScrollingDeltas`, deltas in points,
// positive y scrolling the content toward its start, as a wheel notch up does).
//
// X sends no gesture phases, so one rule makes them: the first movement after a pause is
// `began`, the next ones `changed`, and a gap of `kGestureGap` (80 ms) without movement ends the
// gesture with an `ended` event of no length. No momentum is made up: `momentumPhase` stays none.
// Notched wheels keep coming as buttons 4-7 (one line each, no phase).
#include <map>
#include <optional>
#include <vector>

#include "platform/windows/Event.h"

namespace platform {

struct ScrollValuator {
    int number = 0;          // the valuator's index on its device
    double increment = 1;    // the value of one notch (the device's scroll increment)
    bool horizontal = false;
};

class ScrollDecoder {
public:
    static constexpr double kGestureGap = 0.08;
    static constexpr double kPointsPerNotch = 10;

    // The scroll valuators of the device (a device change resets the decoder).
    void setValuators(std::vector<ScrollValuator> valuators);
    // One motion's valuator values (index -> absolute value) at `time` (seconds): the scroll
    // event it makes, if it moved a scroll valuator. The first value seen of a valuator only
    // sets where it starts.
    std::optional<Event> motion(const std::map<int, double>& values, double time);
    // The `ended` event once `time` lies a gap past the last movement of a running gesture.
    std::optional<Event> tick(double time);
    // When `tick` wants to be called next (absent: no gesture running).
    std::optional<double> due() const;
    // The pointer left or the device changed: the next values start afresh.
    void reset();

private:
    std::vector<ScrollValuator> valuators_;
    std::map<int, double> last_;
    std::optional<double> lastMove_;
};

}  // namespace platform
