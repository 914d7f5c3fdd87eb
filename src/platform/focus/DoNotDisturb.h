#pragma once
// The desktop's Do Not Disturb, as far as Linux has one. Two sources:
//  - the notification server's "Inhibited" property (org.freedesktop.Notifications on the session
//    bus), where the server offers it: true while notifications are held back;
//  - GNOME's notification banners switch, streamed by `gsettings monitor
//    org.gnome.desktop.notifications show-banners` (the child process the Focus watcher runs).
// This file holds the first; the second is a child process (see the Focus watcher).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

inline constexpr const char* gsettingsPath = "/usr/bin/gsettings";
inline const std::vector<std::string>& gsettingsMonitorArguments() {
    static const std::vector<std::string> args{"monitor", "org.gnome.desktop.notifications", "show-banners"};
    return args;
}

class NotificationInhibition {
public:
    virtual ~NotificationInhibition() = default;
    // Absent while the server does not run or does not offer the property.
    virtual std::optional<bool> inhibited() const = 0;
    [[nodiscard]] virtual ObserverToken observe(std::function<void()> handler) = 0;

    // The server on the session bus at `address` (absent: the environment's). Null without a bus.
    static std::shared_ptr<NotificationInhibition> session(const std::optional<std::string>& address = std::nullopt);
};

}  // namespace platform
