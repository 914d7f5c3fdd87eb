#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/Tools/CameraMirror.h"
#include "core/Headphones/Headphones.h"
#include "core/Island/IslandAppearanceRules.h"
#include "core/Island/IslandLook.h"
#include "core/Island/IslandModel.h"
#include "core/Island/IslandSize.h"
#include "core/Island/Notch.h"
#include "core/Weather/TemperatureSource.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

// The island's look settings. The stored choices are read once, at creation; from then on this
// object is the source of truth and every assignment writes through to user defaults (also when
// the value is unchanged; observers hear only of real changes). The feature gates are set at
// launch and never stored. Main thread only.
class IslandAppearance {
public:
    struct Keys {
        static constexpr const char* look = "island.look";
        static constexpr const char* notchlessShape = "island.notchlessShape";
        static constexpr const char* idleWing = "island.idleWing";
        static constexpr const char* focusPeek = "peeks.focus";
        static constexpr const char* chargingPeek = "peeks.charging";
        static constexpr const char* airpodsPeek = "peeks.airpods";
        static constexpr const char* playerCover = "island.playerCover";
    };

    // Registers the peek switches' defaults (in memory only), reads every choice and moves the
    // older weather-wing switch over to the idle wing.
    explicit IslandAppearance(std::shared_ptr<platform::UserDefaults> defaults);
    IslandAppearance(const IslandAppearance&) = delete;
    IslandAppearance& operator=(const IslandAppearance&) = delete;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    // Reads record the access for observation tracking.
    IslandLook look() const { return look_.get(); }
    NotchlessShape notchlessShape() const { return notchlessShape_.get(); }
    IdleWing idleWing() const { return idleWing_.get(); }
    bool showFocusPeek() const { return showFocusPeek_.get(); }
    bool showChargingPeek() const { return showChargingPeek_.get(); }
    bool showAirPodsPeek() const { return showAirPodsPeek_.get(); }
    IslandPlayerCover playerCover() const { return playerCover_.get(); }
    bool looksActive() const { return looksActive_.get(); }
    bool wingsActive() const { return wingsActive_.get(); }
    bool playerRecordActive() const { return playerRecordActive_.get(); }
    // The connected headphones the headphones wing shows; set by the system peeks.
    const std::optional<HeadphoneDevice>& headphones() const { return headphones_.get(); }

    void setLook(IslandLook look);
    void setNotchlessShape(NotchlessShape shape);
    void setIdleWing(IdleWing wing);
    void setShowFocusPeek(bool on);
    void setShowChargingPeek(bool on);
    void setShowAirPodsPeek(bool on);
    void setPlayerCover(IslandPlayerCover cover);
    void setLooksActive(bool active) { looksActive_.set(active); }
    void setWingsActive(bool active) { wingsActive_.set(active); }
    void setPlayerRecordActive(bool active) { playerRecordActive_.set(active); }
    void setHeadphones(std::optional<HeadphoneDevice> device) { headphones_.set(std::move(device)); }

    // Held weakly, so a gone weather service simply hides the temperature wing. Not observed.
    std::shared_ptr<TemperatureSource> temperatureSource() const { return temperatureSource_.lock(); }
    void setTemperatureSource(std::weak_ptr<TemperatureSource> source) { temperatureSource_ = std::move(source); }

    // The tools page's camera mirror, made with the appearance and kept for the run.
    const std::shared_ptr<CameraMirror>& mirror() const { return mirror_; }

    // The wing that actually shows.
    IdleWing wing() const;
    IslandSurfaceStyle surfaceStyle(const IslandMode& mode, const NotchSpec& notch,
                                    const IslandGeometry& geometry) const {
        return surfaceStyle(mode.kind(), notch, geometry);
    }
    // The same by the mode's case alone (the pointer path copies no peek).
    IslandSurfaceStyle surfaceStyle(IslandMode::Kind mode, const NotchSpec& notch, const IslandGeometry& geometry) const;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<CameraMirror> mirror_ = CameraMirror::make();
    platform::Observable<IslandLook> look_;
    platform::Observable<NotchlessShape> notchlessShape_;
    platform::Observable<IdleWing> idleWing_;
    platform::Observable<bool> showFocusPeek_;
    platform::Observable<bool> showChargingPeek_;
    platform::Observable<bool> showAirPodsPeek_;
    platform::Observable<IslandPlayerCover> playerCover_;
    platform::Observable<bool> looksActive_{false};
    platform::Observable<bool> wingsActive_{false};
    platform::Observable<bool> playerRecordActive_{false};
    platform::Observable<std::optional<HeadphoneDevice>> headphones_;
    std::weak_ptr<TemperatureSource> temperatureSource_;
};

}  // namespace tolvin
