#pragma once
// One calendar day of the listening log: its plays and minutes, and its songs in the order in
// which they were first heard that day.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Diary/DiaryStore.h"
#include "platform/text/Calendar.h"

namespace tolvin {

struct DiaryDayLog {
    struct Song {
        std::string id;
        std::string title;
        std::string artist;
        std::string cover;
        CoverColour colour;
        std::int64_t plays = 0;
        std::int64_t minutes = 0;
        platform::Date firstHeard;
        bool liked = false;
        bool operator==(const Song&) const = default;
    };

    DayKey day;
    std::int64_t plays = 0;
    std::int64_t minutes = 0;
    std::vector<Song> songs;

    DiaryDayLog() = default;
    DiaryDayLog(const DiaryStore& store, const DayKey& day, const platform::text::Calendar& calendar);

    bool operator==(const DiaryDayLog&) const = default;
};

}  // namespace tolvin
