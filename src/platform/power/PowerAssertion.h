#pragma once
// Keeping the display awake: a power assertion that stops idle display sleep while it is held.
//
// On Linux the back ends are, in order of preference:
//  - logind: an "idle" inhibitor lock (org.freedesktop.login1.Manager.Inhibit over the system
//    D-Bus), held as the file descriptor logind returns and released by closing it; the reason
//    text is what `systemd-inhibit --list` and desktops show the user;
//  - the X screen saver extension: XScreenSaverSuspend on the current display;
//  - none: creating an assertion fails, and the caller's "refused" path runs.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;
    // An assertion that prevents idle display sleep, named by `reason`; absent when refused.
    // Identifiers are never 0.
    virtual std::optional<std::uint32_t> preventDisplaySleep(const std::string& reason) = 0;
    virtual void release(std::uint32_t id) = 0;
    virtual std::string backendName() const = 0;

    // logind when the system bus answers, else the X screen saver, else an honest refusal.
    static std::shared_ptr<PowerAssertions> system();
    // logind on the given bus address (null: the system bus); null when the bus cannot be opened.
    static std::shared_ptr<PowerAssertions> logind(const char* busAddress = nullptr);
    static std::shared_ptr<PowerAssertions> xScreenSaver();
    static std::shared_ptr<PowerAssertions> unavailable();
};

}  // namespace platform
