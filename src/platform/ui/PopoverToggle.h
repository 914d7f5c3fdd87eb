#pragma once
#include <functional>

namespace platform::ui {

// A popover's shown flag (view state of the calling component) with its click toggle and the
// handler for the window closing it (a press elsewhere, Escape). The press on the button that
// closes the popover first closes it as a press outside; that same press does not open it again.
struct PopoverToggle {
    bool shown = false;
    std::function<void()> toggle, dismissed;
};
PopoverToggle popoverToggle();

}  // namespace platform::ui
