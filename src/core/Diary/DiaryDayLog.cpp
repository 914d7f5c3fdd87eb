/*
 * Takes one day's plays from the store and folds repeated plays of a track into one song entry.
 */
#include "core/Diary/DiaryDayLog.h"

#include <unordered_map>

#include "core/Diary/WeekRecap.h"

namespace tolvin {

DiaryDayLog::DiaryDayLog(const DiaryStore& store, const DayKey& dayKey, const platform::text::Calendar& calendar)
    : day(dayKey) {
    // Already in start order, equal starts as the store holds them.
    const std::vector<DiaryPlay> dayPlays = store.plays(dayKey, calendar);
    plays = static_cast<std::int64_t>(dayPlays.size());
    minutes = WeekRecap::minutesOf(dayPlays);
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::vector<DiaryPlay>> groups;
    for (const DiaryPlay& p : dayPlays) {
        // emplace leaves an existing entry alone, so plays of A, B, A give group 0 two plays and
        // group 1 one, in first-heard order.
        auto [it, added] = index.emplace(p.trackID, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(p);
    }
    for (const auto& group : groups) {
        // The group's earliest play supplies the title, artist, cover and colour; later ones only
        // add to the counts.
        const DiaryPlay& p = group.front();
        songs.push_back(Song{p.trackID, p.title, p.artist, p.coverKey(), p.colour,
                             static_cast<std::int64_t>(group.size()), WeekRecap::minutesOf(group), p.startedAt,
                             store.isLiked(p.trackID)});
    }
}

}  // namespace tolvin
