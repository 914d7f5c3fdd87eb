/*
 * Keeps a power snapshot and its observers for tests, and builds ready-made snapshots for battery
 * and mains power. set() stores the snapshot before calling the observers, and does so even when
 * nothing changed.
 */
#include "support/doubles/FakePowerSources.h"

#include <algorithm>

namespace platform {

ObserverToken FakePowerSources::observe(std::function<void()> handler) {
    std::uint64_t id = next_++;
    observers_.emplace_back(id, std::move(handler));
    // A token may outlive this object; the expired weak pointer then stops it from touching
    // observers_.
    std::weak_ptr<bool> alive = alive_;
    return ObserverToken([this, alive, id] {
        if (!alive.expired()) std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
    });
}

void FakePowerSources::set(PowerSnapshot s) {
    snapshot = std::move(s);
    // Handlers may add or remove observers, which would invalidate a loop over the member itself.
    auto copy = observers_;
    for (auto& [id, fn] : copy) fn();
}

PowerSnapshot FakePowerSources::battery(double charge, bool lowPower) {
    PowerSnapshot s;
    s.providingType = batteryPowerType;
    // The charge is a fraction turned into a rounded percentage: 0.378 gives 37.8 + 0.5, cut to 38
    // of 100.
    s.sources.push_back({"BAT0", "Battery", true, std::int64_t(charge * 100 + 0.5), 100, "Discharging"});
    s.lowPowerMode = lowPower;
    return s;
}

PowerSnapshot FakePowerSources::mains(std::optional<double> charge) {
    PowerSnapshot s;
    s.providingType = acPowerType;
    s.sources.push_back({"AC", "Mains", true, std::nullopt, std::nullopt, ""});
    if (charge) s.sources.push_back({"BAT0", "Battery", true, std::int64_t(*charge * 100 + 0.5), 100, "Charging"});
    return s;
}

}  // namespace platform
