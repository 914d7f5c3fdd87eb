/*
 * Checks how WeekRecap and DiaryDayLog turn a DiaryStore of plays and likes into figures for a
 * week and for a day. Each test builds a calendar from a time zone and a locale, places plays at
 * wall-clock times in it, and reads the finished members. The same calendar has to serve for the
 * plays, the day keys and the recap, since it decides where days and weeks begin. WeekRecap takes
 * the store, a date inside the wanted week, the current time and the calendar, in that order.
 */
#include "core/Diary/DiaryDayLog.h"
#include "core/Diary/WeekRecap.h"

#include <gtest/gtest.h>

namespace tolvin {
namespace {

using platform::Date;
using platform::text::Calendar;

// The user's current calendar as this computer's settings would give it.
Calendar userCalendar(const std::string& tz, const std::string& lcTime) {
    // The lookup answers for two names and gives nullopt for others, so the results don't depend
    // on what the test machine has set. Capturing by value copies both strings, which keeps the
    // lookup valid after this function returns.
    return Calendar::current(
        [=](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "TZ") return tz;
            if (std::string_view(name) == "LC_TIME") return lcTime;
            return std::nullopt;
        },
        "/nonexistent");
}

// A wall-clock moment of the calendar.
Date at(const Calendar& c, int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    auto date = c.date({.year = y, .month = mo, .day = d, .hour = h, .minute = mi, .second = s});
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A
    // missing date is reported and the default Date goes on into the test.
    EXPECT_TRUE(date);
    return date.value_or(Date());
}

// The track id also makes the default title and the album, so plays with the same id look like one
// song. Pass a title to make them differ; the default length of 100 s gives easy sums.
DiaryPlay play(Date start, std::string track, std::string artist = "Artist", double duration = 100,
               CoverColour colour = CoverColour(0.5, 0.5, 0.5), std::string title = "") {
    return DiaryPlay(platform::UUID::random(), track, title.empty() ? "Song " + track : title, std::move(artist),
                     "Album " + track, duration, start, colour);
}

TEST(WeekRecap, WeeksOfTheUsersLocale) {
    {
        SCOPED_TRACE("Monday first");
        const Calendar gb = userCalendar("Europe/London", "en_GB.UTF-8");
        const DiaryStore empty;
        const Date wednesday = at(gb, 2026, 6, 10, 12);
        // The week holding Wednesday 10 June runs from Monday 8 to Monday 15, with the end outside
        // it. It is ready at 18:00 on its last day, so 17:59 is too early and 18:00 itself is
        // enough.
        WeekRecap r(empty, wednesday, at(gb, 2026, 6, 14, 17, 59), gb);
        EXPECT_EQ(r.interval.start, at(gb, 2026, 6, 8));
        EXPECT_EQ(r.interval.end(), at(gb, 2026, 6, 15));
        EXPECT_EQ(r.readyAt, at(gb, 2026, 6, 14, 18));
        EXPECT_FALSE(r.isComplete);
        EXPECT_TRUE(WeekRecap(empty, wednesday, at(gb, 2026, 6, 14, 18), gb).isComplete);
        EXPECT_EQ(r.range(gb), "8 Jun \u2013 14 Jun 2026");
        // Nothing played: seven empty days.
        ASSERT_EQ(r.days.size(), 7u);
        for (const auto& d : r.days) EXPECT_EQ(d, (WeekRecap::Day{d.day, 0}));
        EXPECT_EQ(r.days.front().day, DayKey(2026, 6, 8));
        EXPECT_EQ(r.plays + r.minutes + r.daysListened + r.likedCount, 0);
        EXPECT_TRUE(r.topTracks.empty() && r.topArtists.empty());
        // The week crosses the new year, from 29 December 2025 to 4 January 2026; just the last
        // day carries its year.
        EXPECT_EQ(WeekRecap(empty, at(gb, 2025, 12, 31), wednesday, gb).range(gb), "29 Dec \u2013 4 Jan 2026");
        EXPECT_TRUE(WeekRecap(empty, at(gb, 2020, 1, 1), wednesday, gb).isComplete);
        EXPECT_FALSE(WeekRecap(empty, at(gb, 2027, 1, 1), wednesday, gb).isComplete);
    }
    {
        SCOPED_TRACE("Sunday first");
        const Calendar us = userCalendar("America/New_York", "en_US.UTF-8");
        // The store is a temporary that is gone after this statement while r is read below, so a
        // recap has to hold its own results.
        WeekRecap r(DiaryStore(), at(us, 2026, 6, 10, 12), at(us, 2026, 6, 10), us);
        EXPECT_EQ(r.interval.start, at(us, 2026, 6, 7));
        EXPECT_EQ(r.interval.end(), at(us, 2026, 6, 14));
        // The week ends with Saturday here, so 18:00 falls on the 13th, a day earlier than in the
        // Monday-first week.
        EXPECT_EQ(r.readyAt, at(us, 2026, 6, 13, 18));
        EXPECT_EQ(r.range(us), "Jun 7 \u2013 Jun 13, 2026");
    }
    {
        SCOPED_TRACE("Saturday first, and a Buddhist year");
        const Calendar fa = userCalendar("Asia/Tehran", "fa_IR.UTF-8");
        // The timestamp is noon UTC, which is still 10 June in both Tehran and Bangkok.
        WeekRecap r(DiaryStore(), Date::fromSeconds1970(1781092800), Date(), fa);  // Wed 10 June 2026
        EXPECT_EQ(fa.component(platform::text::CalendarUnit::weekday, r.interval.start), 7);
        EXPECT_EQ(r.days.size(), 7u);
        const Calendar th = userCalendar("Asia/Bangkok", "th_TH.UTF-8");
        const Date noon = Date::fromSeconds1970(1781092800);
        // Keys hold the calendar's own year, 2026 + 543 = 2569. A key must therefore be turned
        // back into a date, or looked up in the store, with the calendar it was made by.
        EXPECT_EQ(DayKey(noon, th).year, 2569);
        EXPECT_EQ(DayKey(noon, th).date(th), th.startOfDay(noon));
        DiaryStore s({play(noon, "a")}, {});
        EXPECT_EQ(s.plays(DayKey(noon, th), th).size(), 1u);
        WeekRecap w(s, noon, noon, th);
        EXPECT_EQ(w.plays, 1);
        // Exactly one day may hold the play; keys made in another calendar's years would match
        // none.
        EXPECT_EQ(std::count_if(w.days.begin(), w.days.end(), [](auto& d) { return d.plays == 1; }), 1);
    }
}

// A plain week has 168 hours; the spring change takes one away and the autumn change adds one. On
// 25 October 23:30 comes 24.5 hours after midnight, so days cut into fixed 24-hour pieces would
// lose that play.
TEST(WeekRecap, DaylightSavingWeeksKeepSevenDays) {
    const Calendar oslo = userCalendar("Europe/Oslo", "nb_NO.UTF-8");
    struct Case {
        int month, day;
        double hours;
    } cases[] = {{3, 25, 167}, {10, 21, 169}};  // the weeks holding 29 March and 25 October 2026
    for (const auto& k : cases) {
        SCOPED_TRACE(k.hours);
        const Date inWeek = at(oslo, 2026, k.month, k.day, 12);
        // A play at 23:30 on each day of the week lands on its own day.
        std::vector<DiaryPlay> plays;
        // An empty recap supplies the seven day keys, so the plays are spread over exactly the
        // days under test.
        WeekRecap empty(DiaryStore(), inWeek, inWeek, oslo);
        for (const auto& d : empty.days)
            plays.push_back(play(at(oslo, int(d.day.year), int(d.day.month), int(d.day.day), 23, 30), "a"));
        WeekRecap r(DiaryStore(plays, {}), inWeek, inWeek, oslo);
        EXPECT_EQ(r.interval.duration, k.hours * 3600);
        ASSERT_EQ(r.days.size(), 7u);
        for (const auto& d : r.days) EXPECT_EQ(d.plays, 1) << d.day.description();
        EXPECT_EQ(r.daysListened, 7);
    }
}

TEST(WeekRecap, ADayThatBeginsAtOne) {
    // Santiago skipped midnight on Sunday 8 September 2024: the day and its week begin at 01:00.
    const Calendar cl = userCalendar("America/Santiago", "en_US.UTF-8");
    const Date one = Date::fromSeconds1970(1725768000);  // 2024-09-08 01:00 -03
    // 00:30 on Monday is just 23.5 hours after the week's start at 01:00. Adding 24 hours to find
    // the next day would count this play for Sunday.
    const Date ninth = at(cl, 2024, 9, 9, 0, 30);
    DiaryStore s({play(one, "a"), play(ninth, "b")}, {});
    WeekRecap r(s, one + 3600, one, cl);
    EXPECT_EQ(r.interval.start, one);
    ASSERT_EQ(r.days.size(), 7u);
    EXPECT_EQ(r.days[0].day, DayKey(2024, 9, 8));
    EXPECT_EQ(r.days[0].plays, 1);
    EXPECT_EQ(r.days[1].day, DayKey(2024, 9, 9));
    EXPECT_EQ(r.days[1].plays, 1);
    // The day log has to find the late start as well, and agree with the recap on Sunday's single
    // play.
    EXPECT_EQ(DiaryDayLog(s, DayKey(2024, 9, 8), cl).plays, 1);
}

TEST(WeekRecap, PlaysAtTheEdgesOfDayAndWeek) {
    struct Case {
        // These zones are 14 hours ahead of UTC and 12 behind it; the sign in Etc names is
        // reversed. 23:59:30 on 10 June is 09:59:30 UTC that day in the first and 11:59:30 UTC on
        // the 11th in the second, so grouping by UTC days would fail.
        const char* zone;
    } cases[] = {{"Pacific/Kiritimati"}, {"Etc/GMT+12"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.zone);
        const Calendar c = userCalendar(k.zone, "en_GB.UTF-8");
        const Date late = at(c, 2026, 6, 10, 23, 59, 30);
        DiaryStore s({play(late, "a")}, {});
        EXPECT_EQ(DiaryDayLog(s, DayKey(2026, 6, 10), c).plays, 1);
        EXPECT_EQ(DiaryDayLog(s, DayKey(2026, 6, 11), c).plays, 0);
        WeekRecap r(s, late, late, c);
        // Index 2 is Wednesday, as en_GB weeks begin on Monday.
        EXPECT_EQ(r.days[2].plays, 1);
    }
    const Calendar gb = userCalendar("Europe/London", "en_GB.UTF-8");
    const Date end = at(gb, 2026, 6, 15);
    // The interval is half open: a play one second before the end belongs to Sunday, one at the
    // end itself to the next week.
    DiaryStore s({play(end - 1, "a"), play(end, "b")}, {});
    WeekRecap r(s, end - 10, end, gb);
    EXPECT_EQ(r.plays, 1);
    EXPECT_EQ(r.days.back().plays, 1);
}

TEST(WeekRecap, RankingsMinutesAndLikes) {
    const Calendar gb = userCalendar("Europe/London", "en_GB.UTF-8");
    const Date monday = at(gb, 2026, 6, 8, 9), tuesday = monday + 86400, friday = monday + 4 * 86400;
    const CoverColour red(1, 0, 0), blue(0, 0, 1);
    {
        SCOPED_TRACE("equal counts: the earlier first play wins; more plays win outright");
        std::vector<DiaryPlay> plays;
        // A is added first but played a day later than B, so neither the order in the list nor the
        // id can settle the tie. The fourth play, on Friday, then puts A ahead 4 to 3.
        for (int i = 0; i < 3; ++i) plays.push_back(play(tuesday + i, "A"));
        for (int i = 0; i < 3; ++i) plays.push_back(play(monday + i, "B"));
        WeekRecap r(DiaryStore(plays, {}), monday, monday, gb);
        EXPECT_EQ(r.topTracks[0].title, "Song B");
        plays.push_back(play(friday, "A"));
        WeekRecap r4(DiaryStore(plays, {}), monday, monday, gb);
        EXPECT_EQ(r4.topTracks[0].title, "Song A");
        EXPECT_EQ(r4.topTracks[0].plays, 4);
    }
    {
        SCOPED_TRACE("six songs: the sixth, tied with the fifth but later, is dropped");
        std::vector<DiaryPlay> plays;
        // Songs a to f get one play each, a second apart, so the first play alone ranks them and f
        // falls off the list of five.
        for (int i = 0; i < 6; ++i) plays.push_back(play(monday + i, std::string(1, char('a' + i))));
        WeekRecap r(DiaryStore(plays, {}), monday, monday, gb);
        ASSERT_EQ(r.topTracks.size(), 5u);
        EXPECT_EQ(r.topTracks[4].title, "Song e");
    }
    {
        SCOPED_TRACE("artists fold case and show their most played song's cover");
        // Songs x and y have two plays each; x was heard first, so its red cover stands for the
        // artist. The two spellings merge into one entry with 4 plays, shown as the earliest play
        // wrote it.
        std::vector<DiaryPlay> plays{
            play(monday, "x", "KESTREL ROW", 100, red), play(monday + 1, "y", "KESTREL ROW", 100, blue),
            play(monday + 2, "y", "Kestrel Row", 100, blue), play(friday, "x", "Kestrel Row", 100, red)};
        WeekRecap r(DiaryStore(plays, {}), monday, monday, gb);
        ASSERT_EQ(r.topArtists.size(), 1u);
        EXPECT_EQ(r.topArtists[0], (WeekRecap::Entry{"KESTREL ROW", "", 4, red, plays[0].coverKey()}));
        EXPECT_EQ(r.topTracks[0].subtitle, "KESTREL ROW");
    }
    {
        SCOPED_TRACE("a day's cover is its most played song's, its colour the most carried");
        // Song x leads with two plays and gives the cover. Colours are counted apart from songs:
        // red appears on y and on x, blue once, so red wins. Three plays of 100 s make 5 minutes.
        std::vector<DiaryPlay> plays{play(monday, "y", "A", 100, red), play(monday + 1, "x", "A", 100, blue),
                                     play(monday + 2, "x", "A", 100, red)};
        WeekRecap r(DiaryStore(plays, {}), monday, monday, gb);
        EXPECT_EQ(r.days[0].cover, plays[1].coverKey());
        EXPECT_EQ(r.days[0].colour, red);
        EXPECT_EQ(r.days[0].minutes, 5);
    }
    {
        SCOPED_TRACE("liked in the week, and only while still liked");
        // The second like dates from the Saturday before and falls outside the week. The store has
        // no plays, so likes are counted without them.
        std::vector<LikedSong> liked{{"a", "A", "B", "C", red, tuesday}, {"b", "A", "B", "C", red, monday - 86400 * 2}};
        WeekRecap r(DiaryStore({}, liked), monday, monday, gb);
        EXPECT_EQ(r.likedCount, 1);
    }
    {
        SCOPED_TRACE("minutes round half away from zero, each from its own sum");
        struct Case {
            std::vector<double> durations;
            std::int64_t minutes;
        } cases[] = {{{89}, 1}, {{90}, 2}, {{30}, 1}, {{29}, 0}, {{0, -5, 120}, 2}, {{100, 110}, 4}, {{100, 100, 100}, 5}};
        for (const auto& k : cases) {
            std::vector<DiaryPlay> plays;
            for (double d : k.durations) plays.push_back(play(monday, "t", "A", d));
            EXPECT_EQ(WeekRecap::minutesOf(plays), k.minutes);
        }
    }
}

TEST(DiaryDayLog, SongsInOrderOfFirstHearing) {
    const Calendar gb = userCalendar("Europe/London", "en_GB.UTF-8");
    const Date day = at(gb, 2026, 6, 10, 8);
    // Song a is heard three times with other songs between, and c shares the title Song a under
    // its own id, so the id must do the grouping. The last play is on the next day and stays out,
    // leaving 5.
    std::vector<DiaryPlay> plays{
        play(day + 10, "a", "Artist", 100, CoverColour(0, 0, 1), "First title"),
        play(day + 20, "b", "Artist", 110),
        play(day + 30, "a", "Artist", 100, CoverColour(), "Corrected title"),
        play(day + 40, "a", "Artist", 100),
        play(day + 50, "c", "Artist", 0, CoverColour(), "Song a"),
        play(day + 86400, "a"),
    };
    // The like is 40 days old and its title differs from the one played, yet b still shows as
    // liked: the day log has no date limit on likes.
    DiaryStore s(plays, {{"b", "B", "Artist", "Album b", CoverColour(), day - 86400 * 40}});
    const DiaryDayLog log(s, DayKey(2026, 6, 10), gb);
    EXPECT_EQ(log.plays, 5);
    EXPECT_EQ(log.minutes, 7);  // 410 s
    ASSERT_EQ(log.songs.size(), 3u);
    // Title, cover and colour come from the first play, so the later correction doesn't show.
    // Three plays of 100 s give 5 minutes.
    EXPECT_EQ(log.songs[0], (DiaryDayLog::Song{"a", "First title", "Artist", plays[0].coverKey(), CoverColour(0, 0, 1), 3,
                                                5, day + 10, false}));
    EXPECT_EQ(log.songs[1].id, "b");
    EXPECT_TRUE(log.songs[1].liked);
    EXPECT_EQ(log.songs[1].minutes, 2);
    EXPECT_EQ(log.songs[2].plays, 1);
    // A play without a length still counts as a play but adds no minutes.
    EXPECT_EQ(log.songs[2].minutes, 0);
    const DiaryDayLog empty(s, DayKey(2026, 6, 12), gb);
    EXPECT_TRUE(empty.songs.empty());
    EXPECT_EQ(empty.plays + empty.minutes, 0);
}

}  // namespace
}  // namespace tolvin
