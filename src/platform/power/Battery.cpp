/*
 * Reports the battery from one of two sources behind the same interface. The UPower monitor asks
 * the daemon for two property sets, waits for both answers, folds them into a cached status and
 * fires its handlers when that status changes. While the daemon's name has no owner, it passes
 * queries and change notices through to an optional fallback. The sysfs monitor caches nothing and
 * computes its answer from a fresh snapshot on each query.
 */
#include "platform/power/Battery.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/dbus/BusConnection.h"

namespace platform {

namespace {

constexpr const char* upowerName = "org.freedesktop.UPower";
constexpr const char* upowerPath = "/org/freedesktop/UPower";
constexpr const char* displayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";

class UPowerMonitor final : public BatteryMonitor {
public:
    UPowerMonitor(std::shared_ptr<dbus::BusConnection> connection, std::shared_ptr<BatteryMonitor> fallback)
        : connection_(std::move(connection)), fallback_(std::move(fallback)) {
        const std::string rule = "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                 "path_namespace='/org/freedesktop/UPower'";
        // The match rule names no sender, so signals from other bus clients can arrive too; the
        // owner check drops them. `owner_` is still null until the next statement has finished.
        changes_ = connection_->match(rule, [this](sd_bus_message* m) {
            if (owner_ && owner_->isFromOwner(m)) reread();
        });
        // Losing the owner clears both dictionaries, so `publish()` empties the cached status, and
        // only then is the fallback observed. Gaining one ends that observation and starts a new
        // read; until it completes, `current()` returns the cached status, not the fallback's.
        owner_ = std::make_unique<dbus::ServiceOwner>(connection_, upowerName, [this](const std::string& owner) {
            if (owner.empty()) {
                display_.reset();
                daemon_.reset();
                publish();
                if (fallback_)
                    fallbackToken_ = fallback_->observe([this] { handlers_.fire(); });
                // Fired even if `publish()` saw no change, because `current()` now answers from
                // the fallback and may differ from what observers last read.
                handlers_.fire();
            } else {
                fallbackToken_.cancel();
                reread();
            }
        });
    }
    ~UPowerMonitor() override {
        // Slots and tokens first: their handlers point here.
        fallbackToken_.cancel();
        displayCall_.reset();
        daemonCall_.reset();
        changes_.reset();
        owner_.reset();
    }

    std::optional<BatteryStatus> current() const override {
        if (owner_ && owner_->owner().empty() && fallback_) return fallback_->current();
        return status_;
    }
    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }
    std::string backendName() const override { return "upower"; }

private:
    // Starts two GetAll calls that share one countdown, so a status is never built from a new
    // display set and a daemon set still on its way. Assigning the new slots lets go of the calls
    // of an earlier read.
    void reread() {
        const std::string owner = owner_->owner();
        if (owner.empty()) return;
        auto getAll = [this, owner](const char* path, const char* interface, std::optional<dbus::BusDictionary>& into) {
            return connection_->call(
                owner, path, "org.freedesktop.DBus.Properties", "GetAll",
                [interface](sd_bus_message* m) { return sd_bus_message_append(m, "s", interface); },
                [this, &into](sd_bus_message* m) {
                    dbus::BusDictionary d;
                    // An error reply or an unreadable dictionary clears the old set, so outdated
                    // properties do not linger. The count drops either way, otherwise one failure
                    // would hold back publishing.
                    if (!sd_bus_message_is_method_error(m, nullptr) && mpris::readDictionary(m, d) >= 0)
                        into = std::move(d);
                    else
                        into.reset();
                    if (--pending_ == 0) publish();
                });
        };
        pending_ = 2;
        displayCall_ = getAll(displayDevicePath, "org.freedesktop.UPower.Device", display_);
        daemonCall_ = getAll(upowerPath, "org.freedesktop.UPower", daemon_);
        // A call that could not be sent brings no reply to count it down, so it is taken off here.
        // If both failed, nothing else would publish.
        if (!displayCall_) --pending_;
        if (!daemonCall_) --pending_;
        if (pending_ == 0) publish();
    }

    void publish() {
        std::optional<BatteryStatus> next;
        if (display_) {
            const auto* type = mpris::find(*display_, "Type");
            const auto* present = mpris::find(*display_, "IsPresent");
            const auto* percentage = mpris::find(*display_, "Percentage");
            const auto* state = mpris::find(*display_, "State");
            // Type 2 is a battery; the display device of a machine without one has another type.
            if (type && type->asInteger() == 2) {
                BatteryStatus s;
                s.isPresent = present ? present->asBool().value_or(true) : true;
                const double p = percentage ? percentage->asNumber().value_or(0) : 0;
                // NaN would pass through clamp and, never being equal to itself, make each
                // comparison with the cached status report a change. Non-finite values become 0;
                // 104 becomes 100.
                s.percentage = std::isfinite(p) ? std::clamp(p, 0.0, 100.0) : 0;
                const auto st = state ? state->asInteger().value_or(0) : 0;
                s.isCharging = st == 1;  // Charging
                const auto* onBattery = daemon_ ? mpris::find(*daemon_, "OnBattery") : nullptr;
                // No daemon set, no such key and a value that is not readable as a bool all end as
                // nullopt, leaving the decision to State: 4 then means external power although
                // `isCharging` is false.
                const auto onBatteryValue = onBattery ? onBattery->asBool() : std::nullopt;
                // Without OnBattery, a charging or full battery means external power.
                s.onExternalPower = onBatteryValue ? !*onBatteryValue : (st == 1 || st == 4 || st == 5);
                next = s;
            }
        }
        if (next == status_) return;
        // Stored before firing, so a handler that calls `current()` gets the new status.
        status_ = next;
        handlers_.fire();
    }

    std::shared_ptr<dbus::BusConnection> connection_;
    std::unique_ptr<dbus::ServiceOwner> owner_;
    dbus::SlotPtr changes_, displayCall_, daemonCall_;
    std::optional<dbus::BusDictionary> display_, daemon_;
    // Replies still awaited by the latest `reread()`.
    int pending_ = 0;
    std::optional<BatteryStatus> status_;
    std::shared_ptr<BatteryMonitor> fallback_;
    ObserverToken fallbackToken_;
    HandlerList handlers_;
};

class SysfsBatteryMonitor final : public BatteryMonitor {
public:
    explicit SysfsBatteryMonitor(std::shared_ptr<PowerSources> sources) : sources_(std::move(sources)) {}
    std::optional<BatteryStatus> current() const override {
        const auto snapshot = sources_->read();
        // The first source of type "Battery" decides; further batteries are not added up.
        for (const auto& s : snapshot.sources) {
            if (s.type != "Battery") continue;
            BatteryStatus b;
            b.isPresent = s.isPresent;
            // Capacities of 30 and 40 give 75 percent. Without both values, or with a maximum of
            // zero, the percentage stays 0.
            if (s.currentCapacity && s.maxCapacity && *s.maxCapacity > 0)
                b.percentage = std::clamp(100.0 * static_cast<double>(*s.currentCapacity) / static_cast<double>(*s.maxCapacity), 0.0, 100.0);
            b.isCharging = s.status == "Charging";
            // Taken from the snapshot as a whole, not from this battery's own status.
            b.onExternalPower = !snapshot.onBattery();
            return b;
        }
        return std::nullopt;
    }
    ObserverToken observe(std::function<void()> handler) override { return sources_->observe(std::move(handler)); }
    std::string backendName() const override { return "sysfs"; }

private:
    std::shared_ptr<PowerSources> sources_;
};

}  // namespace

std::shared_ptr<BatteryMonitor> BatteryMonitor::upower(const std::optional<std::string>& address,
                                                       std::shared_ptr<BatteryMonitor> fallback) {
    // Only the bus has to be reachable here. UPower itself may be absent, which the monitor
    // handles through its owner watch.
    auto connection = dbus::BusConnection::open(dbus::BusConnection::Kind::system, address);
    if (!connection) return nullptr;
    return std::make_shared<UPowerMonitor>(std::move(connection), std::move(fallback));
}

std::shared_ptr<BatteryMonitor> BatteryMonitor::sysfs(std::shared_ptr<PowerSources> sources) {
    return std::make_shared<SysfsBatteryMonitor>(std::move(sources));
}

std::shared_ptr<BatteryMonitor> BatteryMonitor::system() {
    // Built first because it serves either as UPower's fallback or, without a system bus, as the
    // result itself.
    auto sysfsSources = sysfs(PowerSources::system());
    if (auto monitor = upower(std::nullopt, sysfsSources)) return monitor;
    return sysfsSources;
}

}  // namespace platform
