/*
 * Checks how a set of facts about features and their access turns into the permission rows shown
 * in settings. A table feeds each set of facts to the row builder, then asks the waiting flag and
 * the header text to agree with whether any row came out. One last case turns on all features
 * together to fix their order.
 */
#include "core/Settings/PermissionRows.h"

#include <gtest/gtest.h>

namespace tolvin::permission_rows_test {
namespace {

using namespace PermissionRows;

TEST(PermissionRows, RowsAndHeaderAcrossHearingAndAccess) {
    // Used by two rows: as it stands before the user was asked, and behind "Nothing heard. "
    // afterwards.
    const std::string beat = "For Diduv to follow the beat. Nothing is recorded.";
    struct Case {
        const char* name;
        // Fields not named keep their defaults, and the tables lean on that: "calendar not asked"
        // never sets the access. Designated initialisers must follow the order in which Facts
        // declares its fields.
        Facts facts;
        // In a row, the flag marks the alarmed form, and the last field is the label of the asking
        // button. It is empty once asking again would not help, so the two change together.
        std::vector<Row> rows;
    } cases[] = {
        {"nothing waiting", {}, {}},
        // The caller says whether the glow needs sound; calm mode never does.
        {"glow calm", {.glowPresent = true, .glowNeedsAudio = false, .glowNotAsked = true}, {}},
        {"glow not asked", {.glowPresent = true, .glowNeedsAudio = true, .glowNotAsked = true},
         {{Feature::glow, "System Audio Recording", beat, false, "Turn Off Diduv", "Allow\u2026"}}},
        // Heard nothing after asking: red prefix, and no pane to open here.
        {"glow cannot hear", {.glowPresent = true, .glowNeedsAudio = true, .glowNotAsked = false},
         {{Feature::glow, "System Audio Recording", "Nothing heard. " + beat, true, "Turn Off Diduv", std::nullopt}}},
        {"glow absent", {.glowPresent = false, .glowNeedsAudio = true}, {}},
        {"equalizer aside", {.equalizerCannotHear = true},
         {{Feature::equalizer, "System Audio Recording",
           "Nothing heard. For the Equalizer to shape your music. Nothing is recorded.", true, "Turn Off Equalizer",
           std::nullopt}}},
        {"calendar off", {.calendarPresent = true, .calendarEnabled = false}, {}},
        {"calendar granted", {.calendarPresent = true, .calendarEnabled = true, .calendarAccess = CalendarAccess::granted}, {}},
        {"calendar not asked", {.calendarPresent = true, .calendarEnabled = true},
         {{Feature::calendar, "Calendars", "To show today's events in the island.", false, "Turn Off Calendar",
           "Allow\u2026"}}},
        {"calendar denied",
         {.calendarPresent = true, .calendarEnabled = true, .calendarAccess = CalendarAccess::denied},
         {{Feature::calendar, "Calendars", "Nothing heard. To show today's events in the island.", true,
           "Turn Off Calendar", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows(c.facts), c.rows);
        // Both the flag and the header depend only on whether there are rows, so a new feature
        // that adds a row must change all three.
        EXPECT_EQ(waiting(c.facts), !c.rows.empty());
        EXPECT_EQ(headerSubtitle(c.facts), c.rows.empty() ? "What Vantor may use" : "A feature is waiting for one");
    }
    // All three at once keep their order.
    const auto all = rows({.glowPresent = true, .glowNeedsAudio = true, .equalizerCannotHear = true,
                           .calendarPresent = true, .calendarEnabled = true});
    // Stops the test on a wrong size, since the lines below index into the vector.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].feature, Feature::glow);
    EXPECT_EQ(all[1].feature, Feature::equalizer);
    EXPECT_EQ(all[2].feature, Feature::calendar);
    EXPECT_EQ(playerPurpose("Music"), "To show and control what Music plays");
}

}  // namespace
}  // namespace tolvin::permission_rows_test
