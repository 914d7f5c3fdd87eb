/*
 * Checks how the diary's log model moves from week to week and what it derives about the current
 * week and an empty log. Models are built from a store, a selected day, a fixed instant for now
 * and a London calendar, so the real clock plays no part. Today is Monday 8 June 2026, which
 * leaves the rest of that week ahead.
 */
#include "core/Diary/DiaryLogModel.h"

#include <gtest/gtest.h>

namespace tolvin {
namespace {

using platform::Date;
using platform::text::Calendar;

// en_GB weeks start on Monday. 2026-06-08 is a Monday.
const Calendar london = Calendar::make("en_GB", "Europe/London");

Date noon(int y, int m, int d) { return london.date({.year = y, .month = m, .day = d, .hour = 12}).value(); }

DiaryStore onePlay(Date at) {
    DiaryStore store;
    store.add(DiaryPlay(platform::UUID::random(), "t", "Song", "Band", "LP", 200, at, CoverColour::neutral()));
    return store;
}

TEST(DiaryLogModel, StepsKeepTheWeekdayAndNeverPassToday) {
    const Date monday = noon(2026, 6, 8);
    const DiaryStore store = onePlay(noon(2026, 6, 1));
    struct Case {
        const char* what;
        DayKey selected;
        int weeks;
        DayKey expected;
    } cases[] = {
        {"last Wednesday forward: this Wednesday is ahead, so today", {2026, 6, 3}, 1, {2026, 6, 8}},
        {"last Monday forward: today", {2026, 6, 1}, 1, {2026, 6, 8}},
        {"the Monday before forward: last Monday", {2026, 5, 25}, 1, {2026, 6, 1}},
        {"back from the first week: an empty week before it", {2026, 6, 1}, -1, {2026, 5, 25}},
        {"back across a month", {2026, 6, 3}, -1, {2026, 5, 27}},
        {"a day the calendar cannot form stays", {2026, 6, std::int64_t(1) << 40}, -1, {2026, 6, std::int64_t(1) << 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 3 June plus 7 days is 10 June, which is past today, so the step is held at 8 June.
        EXPECT_EQ(DiaryLogModel::make(store, c.selected, monday, london).stepped(c.weeks), c.expected);
    }
}

TEST(DiaryLogModel, KnowsTheCurrentWeekAndWhetherTheLogIsEmpty) {
    const Date monday = noon(2026, 6, 8);
    // The selected 10 June lies ahead of today and make keeps it; the hold at today belongs to
    // stepped.
    auto thisWeek = DiaryLogModel::make(DiaryStore(), DayKey(2026, 6, 10), monday, london);
    EXPECT_TRUE(thisWeek.isThisWeek());
    EXPECT_TRUE(thisWeek.isEmpty);
    EXPECT_EQ(thisWeek.today, DayKey(2026, 6, 8));
    EXPECT_EQ(thisWeek.day.day, DayKey(2026, 6, 10));
    ASSERT_EQ(thisWeek.recap.days.size(), 7u);
    EXPECT_EQ(thisWeek.recap.days.front().day, DayKey(2026, 6, 8));

    // 7 June is the Sunday that closes the week of 1 June, so the play on 2 June counts in its
    // recap.
    auto lastWeek = DiaryLogModel::make(onePlay(noon(2026, 6, 2)), DayKey(2026, 6, 7), monday, london);
    EXPECT_FALSE(lastWeek.isThisWeek());
    EXPECT_FALSE(lastWeek.isEmpty);  // liked songs alone would not count; a play does
    EXPECT_EQ(lastWeek.recap.plays, 1);

    // Without recap days there is no first day to compare, and the answer must be false.
    DiaryLogModel none = lastWeek;
    none.recap.days.clear();
    EXPECT_FALSE(none.isThisWeek());
}

}  // namespace
}  // namespace tolvin
