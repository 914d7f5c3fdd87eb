/*
 * Pins the short duration text made from a count of minutes and a POSIX locale name.
 */
#include "platform/text/Measurement.h"

#include <gtest/gtest.h>

namespace platform::unicode {
namespace {

TEST(Measurement, HoursAndMinutesAreNarrowWithZeroUnitsLeftOut) {
    // Hours do not roll over into days: 6000 / 60 is "100h". A zero unit is dropped unless nothing
    // else would remain, and negative counts read as "0m".
    struct Case {
        std::int64_t minutes;
        const char* locale;
        std::string text;
    } cases[] = {
        {45, "en_GB", "45m"}, {60, "en_GB", "1h"}, {75, "en_US.UTF-8", "1h 15m"}, {0, "en_GB", "0m"},
        {-5, "en_GB", "0m"},  {95, "C", "1h 35m"}, {6000, "en_GB", "100h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + " " + c.locale);
        EXPECT_EQ(formatHoursMinutes(c.minutes, c.locale), c.text);
    }
    // Another locale's own units and order.
    EXPECT_NE(formatHoursMinutes(75, "ja_JP"), "1h 15m");
    // The inequality above would also hold for an empty string, so this rules that out.
    EXPECT_FALSE(formatHoursMinutes(75, "ja_JP").empty());
}

}  // namespace
}  // namespace platform::unicode
