#pragma once
// The small watchers behind the island's HUDs and system peeks: brightness, Focus (the desktop's
// Do Not Disturb) and power. Main thread only. Each holds its sources through tokens and
// handlers that hold it weakly, so a watcher that goes away removes its sources with it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/System/Focus.h"
#include "core/System/Power.h"
#include "platform/focus/DoNotDisturb.h"
#include "platform/power/Backlight.h"
#include "platform/power/Battery.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"

namespace tolvin {

// Samples the panel's backlight four times a second and reports changes above 0.004.
class BrightnessMonitor : public std::enable_shared_from_this<BrightnessMonitor> {
public:
    static constexpr double interval = 0.25;
    static constexpr double tolerance = 0.1;
    static constexpr float threshold = 0.004f;
    // A null backlight: unavailable (start() does nothing).
    static std::shared_ptr<BrightnessMonitor> make(std::shared_ptr<platform::Backlight> backlight);
    ~BrightnessMonitor();

    std::function<void(double)> onChange;
    bool isAvailable() const { return backlight_ != nullptr; }
    bool isStarted() const { return timer_ != nullptr; }
    void start();
    void stop();

private:
    explicit BrightnessMonitor(std::shared_ptr<platform::Backlight> backlight) : backlight_(std::move(backlight)) {}
    void sample();
    std::shared_ptr<platform::Backlight> backlight_;
    std::shared_ptr<platform::Timer> timer_;
    std::optional<float> last_;
};

// Reports the desktop's Do Not Disturb as Focus events ("Do Not Disturb" on, or off), from the
// `gsettings monitor` child (relaunched with a growing delay when it ends) and the notification
// server's Inhibited property where the server offers it.
class FocusWatcher : public std::enable_shared_from_this<FocusWatcher> {
public:
    static constexpr double firstRestartDelay = 2;
    static constexpr double maxRestartDelay = 60;
    struct Options {
        std::string executable = platform::gsettingsPath;
        std::vector<std::string> arguments = platform::gsettingsMonitorArguments();
        std::shared_ptr<platform::NotificationInhibition> inhibition;  // null: none
        // Set (or, with nullopt, removed) for the monitor on top of this process's environment.
        std::map<std::string, std::optional<std::string>> environment;
    };
    static std::shared_ptr<FocusWatcher> make(Options options);
    ~FocusWatcher();

    std::function<void(const FocusEvent&)> onEvent;
    bool running() const { return running_; }
    double restartDelay() const { return restartDelay_; }
    int launches() const { return launches_; }
    bool hasChild() const { return process_ != nullptr; }
    // False once neither source can answer: no gsettings tool (or a desktop without GNOME's
    // notification settings) and no server property.
    bool isAvailable() const;
    // The monitor ended because this desktop has no such setting (gsettings exits 1 naming the
    // missing schema or key): relaunching it would never help.
    static bool settingIsMissing(const platform::Process::Termination& termination);
    void start();
    void stop();

private:
    explicit FocusWatcher(Options options) : options_(std::move(options)) {}
    void launch();
    void processEnded();
    void consume(const platform::Data& bytes);
    void update(bool fromMonitor);

    Options options_;
    bool running_ = false;
    double restartDelay_ = firstRestartDelay;
    int launches_ = 0;
    bool toolMissing_ = false;
    bool settingMissing_ = false;
    std::shared_ptr<platform::Process> process_;
    platform::TaskHandle restartTask_;
    LineBuffer buffer_;
    std::optional<bool> banners_;    // Do Not Disturb per the monitor lines
    std::optional<bool> inhibited_;  // per the notification server
    std::optional<bool> isOn_;
    platform::ObserverToken inhibitionToken_;
};

// Reports plugging in and unplugging of the charger.
class PowerWatcher : public std::enable_shared_from_this<PowerWatcher> {
public:
    static std::shared_ptr<PowerWatcher> make(std::shared_ptr<platform::BatteryMonitor> battery);

    std::function<void(const ChargingEvent&)> onEvent;
    void start();
    void stop();
    bool isStarted() const { return source_.isActive(); }
    // The internal battery's reading now, or absent.
    std::optional<PowerReading> current() const;
    static PowerDescription description(const platform::BatteryStatus& status);

private:
    explicit PowerWatcher(std::shared_ptr<platform::BatteryMonitor> battery) : battery_(std::move(battery)) {}
    void read();
    std::shared_ptr<platform::BatteryMonitor> battery_;
    ChargingDetector detector_;
    platform::ObserverToken source_;
};

}  // namespace tolvin
