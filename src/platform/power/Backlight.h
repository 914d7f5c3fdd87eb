#pragma once
// The built-in panel's brightness: /sys/class/backlight/<device>/brightness ÷ max_brightness.
// Of several devices, a "firmware" one is preferred, then "platform", then "raw" (the same order
// desktops use). No device: unavailable. Tests point `system()` at a folder of their own.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Backlight {
public:
    virtual ~Backlight() = default;
    // 0 … 1; absent when it cannot be read now.
    virtual std::optional<double> level() const = 0;

    // The panel's backlight under `root`; null when there is none (the monitor is unavailable).
    static std::shared_ptr<Backlight> system(const std::filesystem::path& root = "/sys/class/backlight");
};

class SysfsBacklight : public Backlight {
public:
    explicit SysfsBacklight(std::filesystem::path device) : device_(std::move(device)) {}
    std::optional<double> level() const override;
    const std::filesystem::path& device() const { return device_; }

private:
    std::filesystem::path device_;
};

}  // namespace platform
