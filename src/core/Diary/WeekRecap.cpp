/*
 * Builds the recap of one calendar week from the diary: totals, an entry for each day, the top
 * tracks and artists, the likes, and the moment the recap is ready. The constructor fixes the
 * interval first, because all the rest is cut from it. The store turns dates into positions in its
 * start-ordered plays, and spans over those positions feed the counting helpers. The spans borrow
 * from the store and are not kept.
 */
#include "core/Diary/WeekRecap.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/text/Unicode.h"

namespace tolvin {

using platform::text::CalendarUnit;

namespace {

constexpr double weekSeconds = 604800;

// Groups plays by a key in order of first appearance, keeps the five with most plays (the
// earlier first appearance first among equals), one entry each.
template <class KeyOf, class Make>
std::vector<WeekRecap::Entry> ranked(std::span<const DiaryPlay> plays, KeyOf keyOf, Make make) {
    // Maps each key to its group's position, so groups are numbered by first appearance.
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::vector<DiaryPlay>> groups;
    for (const DiaryPlay& p : plays) {
        auto [it, added] = index.emplace(keyOf(p), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(p);
    }
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // std::sort is not stable; comparing the positions is what keeps equal groups in order of
    // first appearance.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (groups[a].size() != groups[b].size()) return groups[a].size() > groups[b].size();
        return a < b;
    });
    std::vector<WeekRecap::Entry> out;
    for (std::size_t i = 0; i < order.size() && i < 5; ++i) out.push_back(make(groups[order[i]]));
    return out;
}

std::optional<platform::Date> lastDay(const platform::text::DateInterval& interval,
                                      const platform::text::Calendar& calendar) {
    // The interval's end is exclusive: for a week ending Monday at midnight this gives Sunday.
    return calendar.dateByAdding(CalendarUnit::day, -1, interval.end());
}

}  // namespace

platform::text::DateInterval WeekRecap::week(platform::Date containing, const platform::text::Calendar& calendar) {
    if (auto w = calendar.dateInterval(CalendarUnit::weekOfYear, containing)) return *w;
    // Without a calendar week, the span is seven days from the given moment itself.
    return {containing, weekSeconds};
}

std::int64_t WeekRecap::minutesOf(std::span<const DiaryPlay> plays) {
    double seconds = 0;
    // A length that is not finite cannot be told in minutes: it counts as unknown.
    for (const DiaryPlay& p : plays)
        if (p.duration > 0 && std::isfinite(p.duration)) seconds += p.duration;
    // Rounded once, after summing, so day figures need not add up to the week's: two days of 90 s
    // show 2 minutes each, the week 3.
    const double m = std::round(seconds / 60);
    // Casting a double beyond the integer's range is undefined, so the bound sits just below
    // INT64_MAX.
    if (!(m < 9.2e18)) return INT64_MAX;
    return static_cast<std::int64_t>(m);
}

// Needs at least one play. Returns the first play of the winning track, as a reference into the
// caller's plays; on a tie the track heard first wins, so A, B, B, A gives A.
const DiaryPlay& WeekRecap::mostPlayed(std::span<const DiaryPlay> plays) {
    std::unordered_map<std::string, std::int64_t> counts;
    for (const DiaryPlay& p : plays) ++counts[p.trackID];
    const DiaryPlay* best = &plays.front();
    std::int64_t bestCount = counts[best->trackID];
    for (const DiaryPlay& p : plays) {
        const std::int64_t n = counts[p.trackID];
        if (n > bestCount) {
            best = &p;
            bestCount = n;
        }
    }
    return *best;
}

WeekRecap::WeekRecap(const DiaryStore& store, platform::Date weekMoment, platform::Date now,
                     const platform::text::Calendar& calendar) {
    interval = week(weekMoment, calendar);
    const auto [first, last] = store.range(interval.start, interval.end());
    const std::span<const DiaryPlay> all(store.plays());
    const auto weekPlays = all.subspan(first, last - first);
    plays = static_cast<std::int64_t>(weekPlays.size());
    minutes = WeekRecap::minutesOf(weekPlays);

    std::optional<platform::Date> cursor = interval.start;
    while (cursor && *cursor < interval.end()) {
        Day entry;
        entry.day = DayKey(*cursor, calendar);
        // The day's plays are the week's plays inside the day that holds the cursor.
        std::span<const DiaryPlay> dayPlays;
        if (auto span = calendar.dateInterval(CalendarUnit::day, *cursor)) {
            // Clamped to the week, since a day can reach past an interval that does not start at
            // midnight. The positions count from the start of all plays, not of the week's.
            const auto [a, b] = store.range(std::max(span->start, interval.start), std::min(span->end(), interval.end()));
            dayPlays = all.subspan(a, b - a);
        }
        // mostPlayed must not see an empty span. A silent day skips this block but still gets its
        // entry.
        if (!dayPlays.empty()) {
            entry.plays = static_cast<std::int64_t>(dayPlays.size());
            const DaySummary summary = DiaryStore::summary(dayPlays);
            if (!summary.colours.empty()) entry.colour = summary.colours.front();
            entry.minutes = WeekRecap::minutesOf(dayPlays);
            entry.cover = mostPlayed(dayPlays).coverKey();
            ++daysListened;
        }
        days.push_back(std::move(entry));
        cursor = calendar.dateByAdding(CalendarUnit::day, 1, *cursor);
    }

    topTracks = ranked(
        weekPlays, [](const DiaryPlay& p) { return p.trackID; },
        [](const std::vector<DiaryPlay>& group) {
            const DiaryPlay& p = group.front();
            return Entry{p.title, p.artist, static_cast<std::int64_t>(group.size()), p.colour, p.coverKey()};
        });
    // Spellings that differ only in case form one artist, shown as first played; colour and cover
    // come from that artist's most played track.
    topArtists = ranked(
        weekPlays, [](const DiaryPlay& p) { return platform::unicode::lowercased(p.artist); },
        [](const std::vector<DiaryPlay>& group) {
            const DiaryPlay& best = mostPlayed(group);
            return Entry{group.front().artist, "", static_cast<std::int64_t>(group.size()), best.colour, best.coverKey()};
        });

    for (const LikedSong& s : store.liked())
        if (interval.contains(s.likedAt)) ++likedCount;

    const platform::Date lastStart = lastDay(interval, calendar).value_or(interval.start);
    // Stands as the fallback when the last day's date cannot be taken apart or put together again.
    readyAt = interval.end();
    const auto c = calendar.components(lastStart);
    if (c.year && c.month && c.day) {
        platform::text::DateComponents at{.era = c.era, .year = c.year, .month = c.month, .day = c.day,
                                          .hour = readyHour, .minute = 0, .second = 0};
        if (auto d = calendar.date(at)) readyAt = *d;
    }
    isComplete = now >= readyAt;
}

std::string WeekRecap::range(const platform::text::Calendar& calendar) const {
    // Names the last day inside the week, not the exclusive end. Only the closing date carries a
    // year, so a week across New Year shows the later one.
    const platform::Date last = lastDay(interval, calendar).value_or(interval.end());
    return calendar.formatSkeleton(interval.start, "dMMM") + " \u2013 " + calendar.formatSkeleton(last, "dMMMy");
}

}  // namespace tolvin
