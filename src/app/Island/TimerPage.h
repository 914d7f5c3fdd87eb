#pragma once
// The island's timer page: the wheels while idle, the countdown while running or paused, the
// alarm while ringing. Every control only sends to the timer service.
#include <functional>
#include <memory>
#include <string>

#include "app/Tools/TimerService.h"
#include "platform/ui/View.h"

namespace tolvin {

platform::ui::View TimerPage(std::shared_ptr<TimerService> timer, bool large);
platform::ui::View TimerCountdown(std::shared_ptr<TimerService> timer, bool large);
platform::ui::View TimerRinging(std::shared_ptr<TimerService> timer, bool large);
platform::ui::View TimerWheels(std::shared_ptr<TimerService> timer, bool large);
platform::ui::View TimerRoundButton(std::string symbol, std::string help, double size, platform::Color tint,
                                    std::function<void()> action, bool enabled = true);

// One wheel: the values of `lo` … `hi` as rows, `value` in the middle.
struct WheelColumn {
    int value = 0;
    int lo = 0, hi = 59;
    std::string unit;
    std::string label;  // accessibility
    double rowHeight = 24;
    int rows = 3;
    bool large = false;
    std::function<void(int)> onPick;

    platform::ui::View view() const;
};

// A time of day in the user's locale, short style ("5:00 PM", "17:00"), in this computer's zone.
std::string timerShortTime(platform::Date date);

}  // namespace tolvin
