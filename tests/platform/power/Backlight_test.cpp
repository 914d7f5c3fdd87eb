/*
 * Writes brightness and max_brightness files into a temporary folder and checks the fraction that
 * Backlight computes from them. One Backlight object serves the whole test, so each changed file
 * must show in the next level().
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/power/Backlight.h"
#include "support/TempDir.h"

namespace backlight_test {

namespace {

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(Backlight, ReadsTheLevelAndRefusesOddFiles) {
    testsupport::TempDir root;
    write(root / "panel/max_brightness", "255\n");
    write(root / "panel/brightness", "51\n");
    auto backlight = platform::Backlight::system(root.path());
    ASSERT_TRUE(backlight);
    EXPECT_DOUBLE_EQ(backlight->level().value_or(-1), 0.2);
    // Too high a value is capped, so 300 of 255 gives 1.0, while negative, malformed, empty or
    // overflowing text and a maximum of zero or less give no level.
    struct Case {
        const char* brightness;
        const char* max;
        std::optional<double> level;
    } cases[] = {{"300", "255", 1.0},         {"-1", "255", std::nullopt},  {"12abc", "255", std::nullopt},
                 {"", "255", std::nullopt},   {"10", "0", std::nullopt},    {"10", "-5", std::nullopt},
                 {"99999999999999999999", "255", std::nullopt}, {"0", "255", 0.0}};
    for (const auto& c : cases) {
        write(root / "panel/brightness", c.brightness);
        write(root / "panel/max_brightness", c.max);
        EXPECT_EQ(backlight->level(), c.level) << c.brightness << "/" << c.max;
    }
    std::filesystem::remove_all(root / "panel");
    EXPECT_FALSE(backlight->level());
}

}  // namespace backlight_test
