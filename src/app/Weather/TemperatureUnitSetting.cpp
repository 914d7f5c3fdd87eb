/*
 * Reads the desktop's temperature setting by running a program and combines it with a locale to
 * settle the unit. resolve() runs the blocking read() on the worker pool, then posts the result to
 * the main queue.
 */
#include "app/Weather/TemperatureUnitSetting.h"

#include <filesystem>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Process.h"
#include "platform/text/Measurement.h"

namespace tolvin::TemperatureUnitSetting {

std::optional<std::string> read(const Options& options) {
    std::error_code ec;
    // With an error code the check does not throw, which matters because it stands outside the try
    // block.
    if (!std::filesystem::exists(options.program, ec)) return std::nullopt;
    try {
        auto r = platform::runAndCapture(options.program, {"get", "org.gnome.GWeather4", "temperature-unit"}, {}, 2.0,
                                         options.environment);
        if (!r.succeeded()) return std::nullopt;
        std::string out(reinterpret_cast<const char*>(r.standardOutput.data()), r.standardOutput.size());
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        // Only trailing newlines and spaces were cut, so the quotes the program prints are still
        // part of the text compared.
        if (out == "'centigrade'") return "celsius";
        if (out == "'fahrenheit'") return "fahrenheit";
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void resolve(std::function<void(TemperatureUnit)> done, Options options) {
    platform::WorkerPool::shared().async([done = std::move(done), options = std::move(options)] {
        const auto setting = read(options);
        const std::string locale = options.locale.empty() ? platform::unicode::measurementLocaleName() : options.locale;
        const auto unit = TemperatureUnits::resolve(setting, locale);
        platform::mainQueue().async([done, unit] {
            if (done) done(unit);
        });
    });
}

}  // namespace tolvin::TemperatureUnitSetting
