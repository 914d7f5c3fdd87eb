/*
 * Serves the battery status a test last stored; set() stores first and fires the handlers after,
 * so one that calls current() reads the new value.
 */
#pragma once
// A battery whose state the test sets.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/power/Battery.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

class FakeBatteryMonitor : public BatteryMonitor {
public:
    std::optional<BatteryStatus> status;
    std::optional<BatteryStatus> current() const override { return status; }
    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }
    std::string backendName() const override { return "fake"; }
    // Fires even when the status is unchanged. Writing the public field directly changes what
    // current() returns without firing.
    void set(std::optional<BatteryStatus> s) {
        status = s;
        handlers_.fire();
    }
    std::size_t observerCount() const { return handlers_.size(); }

private:
    HandlerList handlers_;
};

}  // namespace platform
