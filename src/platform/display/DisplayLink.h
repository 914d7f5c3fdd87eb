#pragma once
// Display links: a callback once per frame of one screen, at a rate the caller prefers.
//
// Linux offers no vertical-blank callback to an X client without a GPU context, so a link is a
// main-loop timer on the screen's refresh grid: the screen's maximum rate (hz) divided by the
// smallest whole step k that keeps the rate at or above the preferred one (60 on a 120 Hz screen
// ticks every second refresh; 24 on 60 Hz ticks at 30). Timestamps are the refresh instants on
// the media clock, so animations advance by them. Under a VirtualTime the timer runs on the
// virtual clock: that is the headless server's virtual link.
//
//   auto link = platform::DisplayLink::make(screen, [](platform::DisplayLink& l) { draw(l.timestamp()); });
//   link->setPreferredFrameRateRange({30, 30, 30});
//   ...
//   link->invalidate();
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/windows/Screen.h"

namespace platform {

class Timer;

struct DisplayFrameRateRange {
    float minimum = 0, maximum = 0, preferred = 0;
};

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Callback = std::function<void(DisplayLink&)>;

    // Starts at once (common modes: ticks continue during menu tracking). The link keeps itself
    // alive until invalidated.
    static std::shared_ptr<DisplayLink> make(const Screen& screen, Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void setPreferredFrameRateRange(DisplayFrameRateRange range);
    DisplayFrameRateRange preferredFrameRateRange() const { return range_; }
    // The rate the link ticks at now.
    double actualFramesPerSecond() const { return hz_ / step_; }
    // Of the tick being delivered: its refresh instant and the next one (media-clock seconds).
    double timestamp() const { return timestamp_; }
    double targetTimestamp() const { return target_; }
    std::uint32_t displayNumber() const { return display_; }

    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void invalidate();
    bool isValid() const { return valid_; }

private:
    DisplayLink(const Screen& screen, Callback callback);
    void schedule();
    void fire();

    Callback callback_;
    std::uint32_t display_ = 0;
    double hz_ = 60;
    int step_ = 1;
    double origin_ = 0;
    double timestamp_ = 0, target_ = 0;
    DisplayFrameRateRange range_{};
    bool paused_ = false;
    std::uint64_t generation_ = 0;
    bool valid_ = true;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<DisplayLink> self_;
};

}  // namespace platform
