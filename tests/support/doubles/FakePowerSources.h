#pragma once
// Power sources the test sets.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/power/PowerSources.h"

namespace platform {

// A power state set by the test.
class FakePowerSources : public PowerSources {
public:
    PowerSnapshot snapshot;
    PowerSnapshot read() const override { return snapshot; }
    ObserverToken observe(std::function<void()> handler) override;
    // Sets the snapshot and tells the observers (synchronously).
    void set(PowerSnapshot s);
    static PowerSnapshot battery(double charge, bool lowPower = false);
    static PowerSnapshot mains(std::optional<double> charge = std::nullopt);

private:
    std::vector<std::pair<std::uint64_t, std::function<void()>>> observers_;
    std::uint64_t next_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
