// The desktop's temperature unit through the real gsettings program, on settings of the test's
// own (the keyfile back end in a temporary folder).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Weather/TemperatureUnitSetting.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"

namespace temperature_unit_setting_test {

using namespace tolvin;

namespace {

// The program alone is not enough: gsettings refuses a key whose schema is not installed, and
// set() below would fail.
bool haveSchema() {
    return std::filesystem::exists("/usr/bin/gsettings") &&
           std::filesystem::exists("/usr/share/glib-2.0/schemas/org.gnome.GWeather4.gschema.xml");
}

}  // namespace

TEST(TemperatureUnitSetting, DesktopKeyThenLocale) {
    if (!haveSchema()) GTEST_SKIP() << "gsettings or libgweather-4-common is not installed";
    testsupport::TempDir dir;
    TemperatureUnitSetting::Options options;
    // Both the writes and the reads get this environment, so they meet in one keyfile under the
    // temporary folder and leave the user's own desktop settings alone.
    options.environment = {{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", dir.path().string()}};
    auto set = [&](const std::string& value) {
        auto r = platform::runAndCapture("/usr/bin/gsettings", {"set", "org.gnome.GWeather4", "temperature-unit", value}, {}, 10,
                                         options.environment);
        ASSERT_TRUE(r.succeeded());
    };
    // The order of the rows matters. A written key stays in the keyfile, so the two rows without a
    // key must come before the first one that writes. A "kelvin" or "default" key gives no
    // setting, and the locale decides: en_GB gives celsius, en_US fahrenheit. With a setting the
    // locale has no say, as nb_NO with fahrenheit shows.
    struct Case {
        std::optional<std::string> key;  // none: the key's default
        std::optional<std::string> setting;
        const char* locale;
        TemperatureUnit unit;
    } cases[] = {
        {std::nullopt, std::nullopt, "en_US.UTF-8", TemperatureUnit::fahrenheit},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", TemperatureUnit::celsius},
        {"centigrade", "celsius", "en_US.UTF-8", TemperatureUnit::celsius},
        {"fahrenheit", "fahrenheit", "nb_NO.UTF-8", TemperatureUnit::fahrenheit},
        {"kelvin", std::nullopt, "en_GB.UTF-8", TemperatureUnit::celsius},
        {"default", std::nullopt, "en_US", TemperatureUnit::fahrenheit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.value_or("(default)") + " " + c.locale);
        if (c.key) set(*c.key);
        EXPECT_EQ(TemperatureUnitSetting::read(options), c.setting);
        options.locale = c.locale;
        std::optional<TemperatureUnit> unit;
        // The answer comes through the run loop, hence the wait before the comparison.
        TemperatureUnitSetting::resolve([&](TemperatureUnit u) { unit = u; }, options);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return unit.has_value(); }, 10));
        EXPECT_EQ(unit, c.unit);
    }
}

TEST(TemperatureUnitSetting, WithoutTheProgramOrSchema) {
    TemperatureUnitSetting::Options missing;
    missing.program = "/nonexistent/gsettings";
    EXPECT_EQ(TemperatureUnitSetting::read(missing), std::nullopt);
    // A plain return, not a skip: the check above has already run and its result should count.
    if (!std::filesystem::exists("/usr/bin/gsettings")) return;
    testsupport::TempDir dir;
    TemperatureUnitSetting::Options noSchema;
    // Both variables point at an empty folder, so the program starts but does not find the schema.
    // This has to read as no setting, just like the missing program.
    noSchema.environment = {{"XDG_DATA_DIRS", dir.path().string()}, {"GSETTINGS_SCHEMA_DIR", dir.path().string()}};
    EXPECT_EQ(TemperatureUnitSetting::read(noSchema), std::nullopt);
}

}  // namespace temperature_unit_setting_test
