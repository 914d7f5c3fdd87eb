#pragma once
// Whether the desktop prefers dark, kept current for the windows that follow it
// (platform::ui::setDesktopColorScheme) from launch on: the settings portal's
// org.freedesktop.appearance "color-scheme" (1 is dark; 0, 2 or anything else light), read at
// start and whenever a portal comes (back), and followed through its SettingChanged. Light where
// nothing answers. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "platform/portal/DesktopPortal.h"
#include "platform/ui/Types.h"

namespace tolvin {

class DesktopAppearance : public std::enable_shared_from_this<DesktopAppearance> {
public:
    struct Environment {
        std::optional<std::string> busAddress;  // absent: the session bus
    };

    static std::shared_ptr<DesktopAppearance> make(Environment environment = {});
    ~DesktopAppearance();

    void start();

    // The portal's value as a scheme: dark for 1 only.
    static platform::ui::ColorScheme schemeFrom(const platform::portal::BusValue& value);

    struct Private {};
    DesktopAppearance(Private, Environment environment);

private:
    void answered(platform::ui::ColorScheme scheme);

    Environment env_;
    std::shared_ptr<platform::portal::DesktopPortal> portal_;
    platform::dbus::SlotPtr changed_;
};

}  // namespace tolvin
