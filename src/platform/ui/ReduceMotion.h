#pragma once
// Whether the desktop asks for less motion. GNOME and GTK keep it as the
// org.gnome.desktop.interface "enable-animations" key (false: reduce motion); the app reads it
// through the settings portal (platform/portal), else through gsettings here. Where neither
// answers, the caller's own preference stands.
// Hosts start from systemReducesMotion(); the app sets it at launch and whenever the desktop's
// setting changes, and hosts made on the main thread follow each change.
#include <functional>
#include <optional>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"

namespace platform::ui {

// The desktop's "enable-animations" as gsettings has it, or absent when it does not answer. Runs
// gsettings with a short time-out: call it off the main thread or once.
std::optional<bool> readDesktopEnableAnimations();

// The value in a portal reply ("(<<true>>,)") or a gsettings line ("false\n"); absent for
// anything else.
std::optional<bool> parseEnableAnimations(std::string_view output);

// What new hosts put in their root environment's `reduceMotion`. Set it on the main thread: a
// change then runs the handlers, so live hosts follow it (those whose root environment was not
// given another value).
bool systemReducesMotion();
void setSystemReducesMotion(bool on);
// Main thread: `handler` runs after each change made there, until the token goes.
[[nodiscard]] ObserverToken observeSystemReducesMotion(std::function<void()> handler);

// Reduce motion from the desktop's setting, else from `preference`.
inline bool reduceMotionFrom(std::optional<bool> enableAnimations, bool preference) {
    return enableAnimations ? !*enableAnimations : preference;
}

}  // namespace platform::ui
