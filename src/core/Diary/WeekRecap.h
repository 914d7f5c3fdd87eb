#pragma once
// One calendar week of the listening log: totals, the days, the five most played songs and
// artists, the songs liked in it, and when it counts as complete.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Diary/DiaryStore.h"
#include "platform/text/Calendar.h"

namespace tolvin {

struct WeekRecap {
    struct Entry {
        std::string title;
        std::string subtitle;
        std::int64_t plays = 0;
        CoverColour colour;
        std::string cover;
        bool operator==(const Entry&) const = default;
    };

    struct Day {
        DayKey day;
        std::int64_t plays = 0;
        std::optional<CoverColour> colour;
        std::int64_t minutes = 0;
        std::optional<std::string> cover;
        bool operator==(const Day&) const = default;
    };

    static constexpr int readyHour = 18;

    platform::text::DateInterval interval;
    std::int64_t plays = 0;
    std::int64_t minutes = 0;
    std::int64_t daysListened = 0;
    std::vector<Entry> topTracks;
    std::vector<Entry> topArtists;
    std::vector<Day> days;
    std::int64_t likedCount = 0;
    platform::Date readyAt;
    bool isComplete = false;

    WeekRecap() = default;
    // `week`: any moment of the wanted week; `now`: the present.
    WeekRecap(const DiaryStore& store, platform::Date week, platform::Date now, const platform::text::Calendar& calendar);

    static platform::text::DateInterval week(platform::Date containing, const platform::text::Calendar& calendar);
    // The minutes of a list of plays (a field holds the name `minutes`): their full lengths,
    // unknown ones as 0, rounded half away from zero.
    static std::int64_t minutesOf(std::span<const DiaryPlay> plays);
    // The first play of the track played most (earliest first among equals). Not empty.
    static const DiaryPlay& mostPlayed(std::span<const DiaryPlay> plays);

    // "9 Jun – 15 Jun 2025", in the calendar's locale.
    std::string range(const platform::text::Calendar& calendar) const;

    bool operator==(const WeekRecap&) const = default;
};

}  // namespace tolvin
