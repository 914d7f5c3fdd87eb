// The calendar's hot paths: today's list and the next countdown change are worked out on every
// read by the island and its wings; a reload turns the day's occurrences into entries; meeting
// links are looked for in whole event notes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/Calendar/DayAgenda.h"
#include "core/Calendar/MeetingLink.h"
#include "platform/calendar/ICalEvent.h"

namespace bench_calendar {

namespace {

using platform::Date;

const Date now{1797235200.0 + 9 * 3600};  // 2026-12-14T09:00:00Z

// Built on the first call and shared afterwards, so later calls cost little more than returning a
// reference.
const platform::text::Calendar& oslo() {
    static const auto cal = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    return cal;
}

std::vector<tolvin::CalendarEntry> day(int count) {
    std::vector<tolvin::CalendarEntry> out;
    const Date dayStart = oslo().startOfDay(now);
    // i % 48 picks a half-hour slot, so i and i + 48 share a start unless the day shift separates
    // them; every seventh entry moves back a day. Entry 50 starts at 01:00 in Oslo, while entry 49
    // has slot 1 and lands at 00:30 the day before.
    for (int i = 0; i < count; ++i) {
        // Many share a start, so the title order is exercised too.
        const Date start = dayStart + (i % 48) * 1800.0 - (i % 7 == 0 ? 86400 : 0);
        // Titles count down as i goes up, so entries with the same start arrive against their
        // title order: of 300, entry 2 is Item 298 and entry 50 is Item 250.
        out.emplace_back("id-" + std::to_string(i), "Item " + std::to_string(count - i), start, start + 1800, i % 25 == 0,
                         i % 5 == 0 ? "home" : "work", "Work", "#1BADF8", std::nullopt, std::nullopt, std::nullopt);
    }
    return out;
}

void BM_Today300(benchmark::State& state) {
    const auto entries = day(300);
    // No entry belongs to this calendar, so the set is not empty yet hides nothing.
    const std::set<std::string> hidden{"holidays"};
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::DayAgenda::today(entries, now, oslo(), hidden));
}
BENCHMARK(BM_Today300)->Unit(benchmark::kMicrosecond);

void BM_NextChange300(benchmark::State& state) {
    // The day's list is worked out once, before the loop, so only nextChange is timed.
    const auto entries = tolvin::DayAgenda::today(day(300), now, oslo(), {});
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::DayAgenda::nextChange(entries, now + 1));
}
BENCHMARK(BM_NextChange300)->Unit(benchmark::kMicrosecond);

// What a reload does with each occurrence the store expands: the event, then the entry.
void BM_ThousandInstancesIntoEntries(benchmark::State& state) {
    // The benchmark owns a reference to each of the three objects. The rounds reuse them, so they
    // are released only after the loop.
    struct Instance {
        ICalComponent* component;
        ICalTime* start;
        ICalTime* end;
    };
    std::vector<Instance> instances;
    for (int i = 0; i < 1000; ++i) {
        // The hour is a leading digit chosen by parity, then i % 10: event 3 runs from 03:00 to
        // 03:30 UTC and event 4 from 14:00 to 14:30. Even digits follow the 1, so the hour never
        // passes 18. The backslash before the comma is iCalendar's escape inside text.
        const std::string text = "BEGIN:VEVENT\nUID:event-" + std::to_string(i) + "\nDTSTART:20261214T" +
                                 (i % 2 ? "0" : "1") + std::to_string(i % 10) + "0000Z\nDTEND:20261214T" +
                                 (i % 2 ? "0" : "1") + std::to_string(i % 10) + "3000Z\nSUMMARY:Meeting " +
                                 std::to_string(i) + "\nLOCATION:Room " + std::to_string(i % 20) +
                                 "\nDESCRIPTION:Agenda and notes for the meeting\\, with a link https://zoom.us/j/" +
                                 std::to_string(100000 + i) + "\nEND:VEVENT\n";
        ICalComponent* c = i_cal_component_new_from_string(text.c_str());
        instances.push_back({c, i_cal_component_get_dtstart(c), i_cal_component_get_dtend(c)});
    }
    ICalTimezone* zone = platform::calendar::icalZone(oslo());
    for (auto _ : state) {
        std::vector<tolvin::CalendarEntry> entries;
        entries.reserve(instances.size());
        for (const auto& in : instances) {
            auto e = platform::calendar::eventFromComponent(in.component, in.start, in.end, "team", oslo(), zone);
            if (!e) continue;
            // The strings are moved out of this round's own event, not out of the component, so
            // the next round can convert the same component again.
            entries.emplace_back(std::move(e->id), std::move(e->title), e->start, e->end, e->isAllDay,
                                 std::move(e->calendarID), "Team", "#1BADF8", std::move(e->location), std::move(e->notes),
                                 std::move(e->url));
        }
        benchmark::DoNotOptimize(entries);
    }
    for (auto& in : instances) {
        g_object_unref(in.start);
        g_object_unref(in.end);
        g_object_unref(in.component);
    }
}
BENCHMARK(BM_ThousandInstancesIntoEntries)->Unit(benchmark::kMillisecond);

void BM_UrlsIn64KiBOfNotes(benchmark::State& state) {
    std::string notes;
    int n = 0;
    while (notes.size() < 64 * 1024) {
        notes += "Agenda item " + std::to_string(n) + ": review the numbers, see https://docs.example.org/d/" +
                 std::to_string(n) + "/edit?usp=sharing (shared).\nDial-in: +47 21 00 00 00, PIN " + std::to_string(n) +
                 ". Überblick für alle Teilnehmer.\n";
        ++n;
    }
    // The cut to exactly 65536 bytes may fall inside a line or a multi-byte letter. The meeting
    // link is appended after it, so it stays whole and sits at the very end, where a scan that
    // stopped early would miss it.
    notes.resize(64 * 1024);
    notes += " Join https://zoom.us/j/123456789?pwd=abc.";
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::MeetingLinkParser::urls(notes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * notes.size()));
}
BENCHMARK(BM_UrlsIn64KiBOfNotes)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_calendar
