/*
 * Listens to three system watchers and turns their events into peeks raised on the island.
 * Construction picks the watchers, start() hooks and runs those whose features are active, and
 * from then on events arrive through weak handlers. Each handler checks that the island still
 * exists and that its setting allows the peek before raising it. Headphone changes also go
 * straight to the island's appearance, without a peek.
 */
#include "app/Island/SystemPeeks.h"

#include "app/Island/IslandController.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/bluetooth/BluetoothDevices.h"
#include "platform/focus/DoNotDisturb.h"
#include "platform/power/Battery.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

// The object must be owned by a shared pointer, since start() builds its handlers from
// weak_from_this().
std::shared_ptr<SystemPeeks> SystemPeeks::make(std::shared_ptr<IslandController> island,
                                               std::shared_ptr<FeatureRegistry> features, Watchers watchers) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::make_shared<SystemPeeks>(Private{}, std::move(island), std::move(features), std::move(watchers));
}

// The island is copied into the weak member rather than moved, because the default headphones
// watcher below still needs its audio. A null island would therefore fail here unless a headphones
// watcher is supplied.
SystemPeeks::SystemPeeks(Private, std::shared_ptr<IslandController> island, std::shared_ptr<FeatureRegistry> features,
                         Watchers watchers)
    : island_(island), features_(std::move(features)) {
    if (watchers.focus) {
        focus_ = watchers.focus;
    } else {
        FocusWatcher::Options options;
        options.inhibition = platform::NotificationInhibition::session();
        focus_ = FocusWatcher::make(std::move(options));
    }
    power_ = watchers.power ? watchers.power : PowerWatcher::make(platform::BatteryMonitor::system());
    headphones_ = watchers.headphones ? watchers.headphones
                                      : HeadphonesWatcher::make(island->audio(), platform::BluetoothDevices::bluez());
}

// Features are read at the time of this call, so one activated later has no effect until start()
// runs again. Handlers are set before the watcher starts, so an event raised during its start is
// not missed.
void SystemPeeks::start() {
    VANTOR_CHECK_MAIN_THREAD();
    std::weak_ptr<SystemPeeks> weak = weak_from_this();
    if (features_->isActive(FeatureCatalog::focusPeek)) {
        focus_->onEvent = platform::weakAction(weak, &SystemPeeks::focusChanged);
        // A supplied focus watcher may already be running, in which case it is just hooked.
        if (!focus_->running()) focus_->start();
    }
    if (features_->isActive(FeatureCatalog::chargingPeek)) {
        power_->onEvent = platform::weakAction(weak, &SystemPeeks::chargingChanged);
        power_->start();
    }
    // With only the idle wings on, the watcher still runs so the wing shows the batteries.
    if (features_->isActive(FeatureCatalog::airpods) || features_->isActive(FeatureCatalog::idleWings)) {
        // An empty device is passed on as well, so the appearance learns when there is no longer a
        // headphone to show.
        headphones_->onChange = platform::weakAction(weak, [](SystemPeeks& self, const std::optional<HeadphoneDevice>& device) {
            if (auto island = self.island_.lock()) island->appearance().setHeadphones(device);
        });
        headphones_->onConnect = platform::weakAction(weak, &SystemPeeks::headphonesConnected);
        headphones_->start();
    }
}

void SystemPeeks::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    focus_->stop();
    power_->stop();
    headphones_->stop();
}

// An "off" event is shown under the mode last seen switched on, so the peek names what ended. If
// none was seen, the default mode stands in.
void SystemPeeks::focusChanged(const FocusEvent& event) {
    auto island = island_.lock();
    if (!island || !island->appearance().showFocusPeek()) return;
    FocusMode mode;
    std::string subtitle;
    if (event.kind == FocusEvent::Kind::on) {
        lastFocusMode_ = event.mode;
        mode = event.mode;
        subtitle = "On";
    } else {
        mode = lastFocusMode_.value_or(FocusMode{FocusMode::defaultIdentifier});
        subtitle = "Off";
    }
    island->raisePeek(PeekKind::focus, mode.title(), std::move(subtitle), mode.symbol());
}

// Reacts to plugging in and ignores other kinds of charging event. Power without charging gets its
// own title and symbol, and the battery level goes along in both cases.
void SystemPeeks::chargingChanged(const ChargingEvent& event) {
    auto island = island_.lock();
    if (!island || !island->appearance().showChargingPeek() || event.kind != ChargingEvent::Kind::pluggedIn) return;
    island->raisePeek(PeekKind::charging, event.charging ? "Charging" : "On power", "",
                      event.charging ? "bolt.fill" : "powerplug.fill", event.level);
}

// Checks the feature again because the watcher also runs when just the idle wings are on, and then
// a connection must not raise a peek.
void SystemPeeks::headphonesConnected(const HeadphoneDevice& device) {
    auto island = island_.lock();
    if (!island || !features_->isActive(FeatureCatalog::airpods) || !island->appearance().showAirPodsPeek()) return;
    const auto symbols = HeadphoneKinds::symbols(device.kind);
    island->raisePeek(PeekKind::airpods, device.name, "Connected", symbols.empty() ? "headphones" : symbols.front(),
                      device.headphonesLevel());
}

}  // namespace tolvin
