#pragma once
// Where a view host gets its frames while something it shows animates. The app installs
// its frame scheduler as the default clock (it sets the rate and pauses covered windows);
// without one, hosts tick on a 60 Hz main-loop timer, which follows VirtualTime in tests.
#include <functional>
#include <memory>

namespace platform::ui {

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Calls `tick` on the main loop once per frame until the returned token is dropped.
    virtual std::shared_ptr<void> requestFrames(std::function<void()> tick) = 0;
    // The same, at no more than `maxFrameRate` frames a second (0: every frame). A clock that
    // cannot lower its rate gives every frame.
    virtual std::shared_ptr<void> requestFrames(std::function<void()> tick, int maxFrameRate) {
        (void)maxFrameRate;
        return requestFrames(std::move(tick));
    }
};

// The installed clock, or the 60 Hz timer clock.
std::shared_ptr<FrameClock> defaultFrameClock();
// Null restores the timer clock. Main thread.
void setDefaultFrameClock(std::shared_ptr<FrameClock> clock);

}  // namespace platform::ui
