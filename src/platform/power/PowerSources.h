#pragma once
// Power sources: what supplies the machine now, and each battery's charge.
//
// On Linux they are read from /sys/class/power_supply (one folder per supply: "type" Mains, USB or
// Battery, "online", "present", "status", "capacity" in percent or energy/charge now and full).
// "Low Power Mode" is the ACPI platform profile "low-power" (/sys/firmware/acpi/platform_profile).
// Nothing here is cached: each `read()` reads the files again. Changes are noticed by re-reading
// every `pollInterval` seconds on the main loop while someone observes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

struct PowerSourceInfo {
    std::string name;
    std::string type;                  // "Battery", "Mains", "USB", ...
    bool isPresent = true;
    std::optional<std::int64_t> currentCapacity;  // with maxCapacity: the charge as a fraction
    std::optional<std::int64_t> maxCapacity;
    std::string status;                // "Charging", "Discharging", "Full", ... ("" when unknown)
    friend bool operator==(const PowerSourceInfo&, const PowerSourceInfo&) = default;
};

inline constexpr const char* acPowerType = "AC Power";
inline constexpr const char* batteryPowerType = "Battery Power";

struct PowerSnapshot {
    // Absent when the machine reports no power supplies at all.
    std::optional<std::string> providingType;
    std::vector<PowerSourceInfo> sources;
    bool lowPowerMode = false;

    bool onBattery() const { return providingType == batteryPowerType; }
    // The first source with a current capacity and a positive maximum, as a fraction.
    std::optional<double> charge() const;
    friend bool operator==(const PowerSnapshot&, const PowerSnapshot&) = default;
};

class PowerSources {
public:
    virtual ~PowerSources() = default;
    virtual PowerSnapshot read() const = 0;
    // Calls `handler` on the main loop after the power state changed.
    [[nodiscard]] virtual ObserverToken observe(std::function<void()> handler) = 0;

    // The machine's supplies (sysfs); one shared instance.
    static std::shared_ptr<PowerSources> system();
};

class SysfsPowerSources : public PowerSources, public std::enable_shared_from_this<SysfsPowerSources> {
public:
    static constexpr double pollInterval = 5.0;
    explicit SysfsPowerSources(std::filesystem::path supplies = "/sys/class/power_supply",
                               std::filesystem::path platformProfile = "/sys/firmware/acpi/platform_profile");
    PowerSnapshot read() const override;
    ObserverToken observe(std::function<void()> handler) override;

private:
    void poll();
    std::filesystem::path supplies_, profile_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> observers_;
    std::uint64_t next_ = 1;
    std::shared_ptr<class Timer> timer_;
    PowerSnapshot last_;
};

}  // namespace platform
