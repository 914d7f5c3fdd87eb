/*
 * Turns changes of output volume and backlight level into HUD events for the island. Construction
 * builds the two monitors; start() gives each its callback before setting it running, and stop()
 * halts both. The callbacks read the matching setting at the moment of a change, so switching a
 * HUD on or off takes effect without restarting the monitors.
 */
#include "app/Island/IslandHUDs.h"

#include "app/Island/IslandController.h"

#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

IslandHUDs::IslandHUDs(std::shared_ptr<IslandController> island, std::shared_ptr<Preferences> preferences,
                       std::shared_ptr<platform::AudioOutputs> audio, std::shared_ptr<platform::Backlight> backlight)
    : island_(island),
      preferences_(std::move(preferences)),
      volume_(VolumeMonitor::make(std::move(audio))),
      brightness_(BrightnessMonitor::make(std::move(backlight))) {}

void IslandHUDs::start() {
    VANTOR_CHECK_MAIN_THREAD();
    std::weak_ptr<IslandController> weak = island_;
    std::weak_ptr<Preferences> prefs = preferences_;
    // Island and preferences are captured weakly, so a stored callback keeps neither alive; if
    // either is gone, the change is dropped.
    volume_->onChange = [weak, prefs](double level, bool muted) {
        auto island = weak.lock();
        auto p = prefs.lock();
        if (island && p && p->showVolumeHUD()) island->showHUD(HUDEvent(HUDKind::volume, level, muted));
    };
    volume_->start();
    // Brightness comes last so that this early return leaves the volume HUD running.
    if (!brightness_->isAvailable()) return;
    brightness_->onChange = [weak, prefs](double level) {
        auto island = weak.lock();
        auto p = prefs.lock();
        if (island && p && p->showBrightnessHUD()) island->showHUD(HUDEvent(HUDKind::brightness, level, false));
    };
    brightness_->start();
}

void IslandHUDs::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    volume_->stop();
    brightness_->stop();
}

}  // namespace tolvin
