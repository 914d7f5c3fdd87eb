#pragma once
// Turns system events into island peeks: Do Not Disturb switched on or off, the charger plugged
// in, headphones connecting. It also keeps the island appearance's headphone device current for
// the headphones wing. Each watcher is hooked and started only while its feature is active; each
// peek also needs its switch in the island's settings. Main thread only; handlers hold this
// object weakly.
#include <memory>
#include <optional>

#include "app/Headphones/HeadphonesWatcher.h"
#include "app/System/SystemWatchers.h"
#include "core/Features/FeatureRegistry.h"
#include "core/System/Focus.h"

namespace tolvin {

class IslandController;

class SystemPeeks : public std::enable_shared_from_this<SystemPeeks> {
public:
    struct Watchers {
        std::shared_ptr<FocusWatcher> focus;            // the desktop's Do Not Disturb when null
        std::shared_ptr<PowerWatcher> power;            // the system battery when null
        std::shared_ptr<HeadphonesWatcher> headphones;  // over the island's audio and BlueZ when null
    };

    static std::shared_ptr<SystemPeeks> make(std::shared_ptr<IslandController> island,
                                             std::shared_ptr<FeatureRegistry> features, Watchers watchers = {});

    void start();
    void stop();

    const std::shared_ptr<FocusWatcher>& focus() const { return focus_; }
    const std::shared_ptr<PowerWatcher>& power() const { return power_; }
    const std::shared_ptr<HeadphonesWatcher>& headphones() const { return headphones_; }
    const std::optional<FocusMode>& lastFocusMode() const { return lastFocusMode_; }

    struct Private {};
    SystemPeeks(Private, std::shared_ptr<IslandController> island, std::shared_ptr<FeatureRegistry> features,
                Watchers watchers);

private:
    void focusChanged(const FocusEvent& event);
    void chargingChanged(const ChargingEvent& event);
    void headphonesConnected(const HeadphoneDevice& device);

    // Weak: the island owns this object through its `systemPeeks`.
    std::weak_ptr<IslandController> island_;
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<FocusWatcher> focus_;
    std::shared_ptr<PowerWatcher> power_;
    std::shared_ptr<HeadphonesWatcher> headphones_;
    std::optional<FocusMode> lastFocusMode_;
};

}  // namespace tolvin
