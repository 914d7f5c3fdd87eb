#pragma once
// Feeds the island's volume and brightness HUDs: the default output's volume from the sound
// server, the panel's backlight from sysfs. Each HUD shows while its setting is on. Brightness
// is offered only where a backlight exists (no display framework to probe here).
// Main thread only; callbacks hold the island weakly.
#include <memory>

#include "app/App/Preferences.h"
#include "app/System/AudioDevices.h"
#include "app/System/SystemWatchers.h"

namespace tolvin {

class IslandController;

class IslandHUDs {
public:
    // `backlight` may be null: no brightness HUD.
    IslandHUDs(std::shared_ptr<IslandController> island, std::shared_ptr<Preferences> preferences,
               std::shared_ptr<platform::AudioOutputs> audio, std::shared_ptr<platform::Backlight> backlight);
    void start();
    void stop();

    bool brightnessAvailable() const { return brightness_->isAvailable(); }
    const std::shared_ptr<VolumeMonitor>& volume() const { return volume_; }
    const std::shared_ptr<BrightnessMonitor>& brightness() const { return brightness_; }

private:
    std::weak_ptr<IslandController> island_;
    std::shared_ptr<Preferences> preferences_;
    std::shared_ptr<VolumeMonitor> volume_;
    std::shared_ptr<BrightnessMonitor> brightness_;
};

}  // namespace tolvin
