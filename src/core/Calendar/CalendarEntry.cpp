/*
 * Builds a calendar entry, looks for its meeting link, and carries it to and from JSON. The
 * constructor puts start and end in order, whereas from_json fills the fields directly and so does
 * not pass through that rule. Optional texts are written only when present, and reading takes an
 * absent key and a null alike.
 */
#include "core/Calendar/CalendarEntry.h"

#include <nlohmann/json.hpp>

namespace tolvin {

// In the initialisers each name means the parameter, not the member, so end is compared with the
// start that was passed in.
CalendarEntry::CalendarEntry(std::string id, std::string title, platform::Date start, platform::Date end, bool isAllDay,
                             std::string calendarID, std::string calendarTitle, std::optional<std::string> colorHex,
                             std::optional<std::string> location, std::optional<std::string> notes,
                             std::optional<std::string> url)
    : id(std::move(id)),
      title(std::move(title)),
      start(start),
      end(end < start ? start : end),
      isAllDay(isAllDay),
      calendarID(std::move(calendarID)),
      calendarTitle(std::move(calendarTitle)),
      colorHex(std::move(colorHex)),
      location(std::move(location)),
      notes(std::move(notes)),
      url(std::move(url)) {}

std::optional<MeetingLink> CalendarEntry::meeting() const {
    // A field that is present but holds no recognised meeting link does not stop the search: a URL
    // to an ordinary web page still lets the location and then the notes be tried.
    for (const auto* field : {&url, &location, &notes})
        if (*field)
            if (auto link = MeetingLinkParser::find(**field)) return link;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const CalendarEntry& e) {
    j = nlohmann::json{{"id", e.id},
                       {"title", e.title},
                       {"start", e.start.sinceReferenceDate()},
                       {"end", e.end.sinceReferenceDate()},
                       {"isAllDay", e.isAllDay},
                       {"calendarID", e.calendarID},
                       {"calendarTitle", e.calendarTitle}};
    if (e.colorHex) j["colorHex"] = *e.colorHex;
    if (e.location) j["location"] = *e.location;
    if (e.notes) j["notes"] = *e.notes;
    if (e.url) j["url"] = *e.url;
}

void from_json(const nlohmann::json& j, CalendarEntry& e) {
    auto optional = [&j](const char* key) -> std::optional<std::string> {
        if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
        return j.at(key).get<std::string>();
    };
    // Fields are set as they are read, so if a later one throws, e keeps the values already
    // assigned.
    e.id = j.at("id").get<std::string>();
    e.title = j.at("title").get<std::string>();
    e.start = platform::Date::fromReferenceDate(j.at("start").get<double>());
    e.end = platform::Date::fromReferenceDate(j.at("end").get<double>());
    e.isAllDay = j.at("isAllDay").get<bool>();
    e.calendarID = j.at("calendarID").get<std::string>();
    e.calendarTitle = j.at("calendarTitle").get<std::string>();
    e.colorHex = optional("colorHex");
    e.location = optional("location");
    e.notes = optional("notes");
    e.url = optional("url");
}

}  // namespace tolvin
