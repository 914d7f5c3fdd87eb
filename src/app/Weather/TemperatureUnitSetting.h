#pragma once
// The unit of temperatures: the desktop's weather setting (GNOME's org.gnome.GWeather4
// temperature-unit, read with the gsettings program), else the measurement system of the locale.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/Weather/ForecastSchedule.h"

namespace tolvin {

namespace TemperatureUnitSetting {

struct Options {
    std::string program = "/usr/bin/gsettings";
    // Extra variables for the program (tests point it at settings of their own).
    std::map<std::string, std::optional<std::string>> environment;
    // The locale whose measurement system decides when the setting does not; the process's
    // LC_ALL, LC_MEASUREMENT or LANG when empty.
    std::string locale;
};

// "centigrade" reads as "celsius", "fahrenheit" as itself, anything else (the key's "default",
// "kelvin", no program, no schema) as none. Blocks: call it off the main thread.
std::optional<std::string> read(const Options& options = {});
// Reads the setting on the worker pool and gives the unit on the main thread.
void resolve(std::function<void(TemperatureUnit)> done, Options options = {});

}  // namespace TemperatureUnitSetting

}  // namespace tolvin
