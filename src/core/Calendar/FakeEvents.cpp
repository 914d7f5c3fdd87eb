/*
 * Turns a JSON text of demo events into calendar entries placed around a given moment. decode
 * checks the shape strictly and throws DecodingError at the first thing wrong, so no partial
 * document comes out. parse then works out start and end for each event, where an unreadable clock
 * time is not an error but falls back to startIn. Nothing reads the system clock: the moment and
 * the calendar are both passed in.
 */
#include "core/Calendar/FakeEvents.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace tolvin {

using platform::Date;
using platform::text::CalendarUnit;

namespace {

// Keeps minute counts well inside what a date can hold (about 19 million years).
constexpr double maxMinutes = 1e13;

// Reads one optional field, with T choosing the type that is accepted. An absent key and a null
// both give none; a wrong type throws, naming the place, such as events[2].minutes.
template <typename T>
std::optional<T> field(const nlohmann::json& object, const char* key, std::size_t index) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    const std::string where = "events[" + std::to_string(index) + "]." + key;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) throw FakeEvents::DecodingError(where + " is not text");
        return it->template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw FakeEvents::DecodingError(where + " is not a bool");
        return it->template get<bool>();
    } else {
        if (!it->is_number()) throw FakeEvents::DecodingError(where + " is not a number");
        const double value = it->template get<double>();
        // The bound is on the size of the number, so negative minutes pass: a startIn of -10 is an
        // event that began ten minutes ago.
        if (!std::isfinite(value) || std::fabs(value) > maxMinutes)
            throw FakeEvents::DecodingError(where + " is out of range");
        return value;
    }
}

std::optional<int> wholeNumber(std::string_view piece) {
    // std::from_chars takes a minus but no plus, so a plus is removed by hand. A second sign is
    // refused, or "+-5" would be read as -5.
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (piece.empty() || piece.front() == '+' || piece.front() == '-') return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be used up: "9a" is refused, as are an empty piece and a number too
    // large for int.
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

FakeEvents::Document FakeEvents::decode(std::string_view json) {
    nlohmann::json root;
    // The library's parse errors become DecodingError, so a caller has one type to catch for bad
    // documents.
    try {
        root = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError(std::string("not JSON: ") + e.what());
    }
    if (!root.is_object()) throw DecodingError("the document is not an object");
    auto events = root.find("events");
    if (events == root.end()) throw DecodingError("no \"events\"");
    if (!events->is_array()) throw DecodingError("\"events\" is not a list");
    Document document;
    std::size_t index = 0;
    for (const auto& item : *events) {
        if (!item.is_object()) throw DecodingError("events[" + std::to_string(index) + "] is not an object");
        Event event;
        auto title = field<std::string>(item, "title", index);
        if (!title) throw DecodingError("events[" + std::to_string(index) + "] has no title");
        event.title = *title;
        event.startIn = field<double>(item, "startIn", index);
        event.start = field<std::string>(item, "start", index);
        event.minutes = field<double>(item, "minutes", index);
        event.allDay = field<bool>(item, "allDay", index);
        event.calendar = field<std::string>(item, "calendar", index);
        event.color = field<std::string>(item, "color", index);
        event.location = field<std::string>(item, "location", index);
        event.notes = field<std::string>(item, "notes", index);
        event.url = field<std::string>(item, "url", index);
        document.events.push_back(std::move(event));
        ++index;
    }
    return document;
}

std::optional<std::pair<int, int>> FakeEvents::clockTime(std::string_view text) {
    std::vector<int> numbers;
    while (!text.empty()) {
        const auto colon = text.find(':');
        const std::string_view piece = text.substr(0, colon);
        // Empty and unreadable pieces are skipped rather than refused, so "9::30" also reads as
        // (9, 30). Only the count of numbers decides: "930" yields one, "9:30:15" three.
        if (!piece.empty())
            if (auto n = wholeNumber(piece)) numbers.push_back(*n);
        if (numbers.size() > 2) return std::nullopt;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    if (numbers.size() != 2) return std::nullopt;
    // Negative numbers can get this far, since wholeNumber accepts "-1".
    if (numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 || numbers[1] > 59) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

std::vector<CalendarEntry> FakeEvents::parse(std::string_view json, Date now, const platform::text::Calendar& calendar) {
    const Document document = decode(json);
    std::vector<CalendarEntry> out;
    out.reserve(document.events.size());
    for (std::size_t i = 0; i < document.events.size(); ++i) {
        const Event& event = document.events[i];
        Date start = now, end = now;
        const bool allDay = event.allDay.value_or(false);
        if (allDay) {
            start = calendar.startOfDay(now);
            // For an all-day event start, startIn and minutes are ignored. The fixed 86400 seconds
            // serve only when the calendar cannot add a day.
            end = calendar.dateByAdding(CalendarUnit::day, 1, start).value_or(start + 86400);
        } else {
            // This start stands unless a readable clock time replaces it below. With neither field
            // given, the event starts now.
            start = now + event.startIn.value_or(0) * 60;
            if (event.start)
                if (auto clock = clockTime(*event.start)) {
                    // Takes the day from now and the hour and minute from the text, so "9:30" at
                    // 14:00 is this morning and not tomorrow. If the calendar cannot form that
                    // date, the earlier start remains.
                    auto day = calendar.components(now);
                    if (day.year) {
                        const platform::text::DateComponents wall{.era = day.era, .year = day.year, .month = day.month,
                                                                  .day = day.day, .hour = clock->first,
                                                                  .minute = clock->second, .second = 0};
                        if (auto formed = calendar.date(wall)) start = *formed;
                    }
                }
            // Must follow the choice of start, as the length is counted from it. Negative minutes
            // put the end before the start, which the CalendarEntry constructor turns into zero
            // length.
            end = start + event.minutes.value_or(30) * 60;
        }
        const std::string calendarName = event.calendar.value_or("Fake");
        // The calendar's name is also its ID, so events naming the same calendar share one ID and
        // are hidden together by DayAgenda::today.
        out.emplace_back("fake-" + std::to_string(i), event.title, start, end, allDay, calendarName, calendarName,
                         event.color, event.location, event.notes, event.url);
    }
    return out;
}

}  // namespace tolvin
