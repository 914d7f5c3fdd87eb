#pragma once
// The machine's battery as the charging peek needs it: present or not, its charge, whether it
// charges, and whether the machine draws on external power.
//
// On Linux the first choice is UPower on the system bus: the display device
// (org.freedesktop.UPower.GetDisplayDevice: Type, IsPresent, Percentage, State) and the daemon's
// OnBattery, re-read whenever the daemon (its current owner only) says a property changed.
// While UPower has no owner (not installed, not started yet, restarting) the sysfs power sources
// answer instead (polled while observed).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/power/PowerSources.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

struct BatteryStatus {
    bool isPresent = false;
    double percentage = 0;  // 0 … 100
    bool isCharging = false;
    bool onExternalPower = false;
    friend bool operator==(const BatteryStatus&, const BatteryStatus&) = default;
};

class BatteryMonitor {
public:
    virtual ~BatteryMonitor() = default;
    // The internal battery now; absent on a machine without one (or before the first answer).
    virtual std::optional<BatteryStatus> current() const = 0;
    // Main loop: after the power state may have changed. Dropping the token removes the handler.
    [[nodiscard]] virtual ObserverToken observe(std::function<void()> handler) = 0;
    virtual std::string backendName() const = 0;

    // UPower on the system bus with the sysfs sources in its absence; sysfs alone without a bus.
    static std::shared_ptr<BatteryMonitor> system();
    // UPower on the bus at `address` (absent: the system bus), `fallback` (may be null) while
    // UPower has no owner. Null when the bus cannot be opened.
    static std::shared_ptr<BatteryMonitor> upower(const std::optional<std::string>& address = std::nullopt,
                                                  std::shared_ptr<BatteryMonitor> fallback = nullptr);
    static std::shared_ptr<BatteryMonitor> sysfs(std::shared_ptr<PowerSources> sources);
};

}  // namespace platform
