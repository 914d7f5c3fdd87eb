#pragma once
// The notification server's "inhibited" flag as the test sets it.
#include <optional>

#include "platform/focus/DoNotDisturb.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

class FakeNotificationInhibition : public NotificationInhibition {
public:
    std::optional<bool> value;
    std::optional<bool> inhibited() const override { return value; }
    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }
    void set(std::optional<bool> v) {
        if (v == value) return;
        value = v;
        handlers_.fire();
    }

private:
    HandlerList handlers_;
};

}  // namespace platform
