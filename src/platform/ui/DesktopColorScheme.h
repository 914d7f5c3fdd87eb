#pragma once
// The desktop's light or dark preference, for the windows that follow it (the listening log, the
// lyric card). The app learns it from the settings portal (org.freedesktop.appearance
// "color-scheme") and sets it here; light until something says otherwise. Main thread.
#include <functional>
#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Types.h"

namespace platform::ui {

class ViewHost;

ColorScheme desktopColorScheme();
// A change runs the observers.
void setDesktopColorScheme(ColorScheme scheme);
[[nodiscard]] ObserverToken observeDesktopColorScheme(std::function<void()> handler);

// Puts the desktop's scheme into the host's root environment now and after each change, until the
// token or the host goes.
[[nodiscard]] ObserverToken followDesktopColorScheme(const std::shared_ptr<ViewHost>& host);

}  // namespace platform::ui
