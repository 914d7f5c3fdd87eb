/*
 * Turns a snapshot of facts into the rows of features that lack a permission, in the fixed order
 * glow, equalizer, calendar. waiting and headerSubtitle both go through rows, so the header cannot
 * disagree with the list. No state is kept; each call starts from the facts alone.
 */
#include "core/Settings/PermissionRows.h"

namespace tolvin::PermissionRows {

namespace {
constexpr const char* allow = "Allow\u2026";
constexpr const char* audio = "System Audio Recording";

Row row(Feature f, std::string title, std::string purpose, bool problem, std::string turnOff,
        std::optional<std::string> fix) {
    return {f, std::move(title), problem ? problemPrefix + purpose : purpose, problem, std::move(turnOff), std::move(fix)};
}
}  // namespace

std::vector<Row> rows(const Facts& f) {
    std::vector<Row> out;
    // Before the first request the row offers the Allow button without the trouble prefix;
    // afterwards it has the prefix and no button.
    if (f.glowPresent && f.glowNeedsAudio)
        out.push_back(row(Feature::glow, audio, "For Diduv to follow the beat. Nothing is recorded.", !f.glowNotAsked,
                          "Turn Off Diduv", f.glowNotAsked ? std::optional<std::string>(allow) : std::nullopt));
    if (f.equalizerCannotHear)
        out.push_back(row(Feature::equalizer, audio, "For the Equalizer to shape your music. Nothing is recorded.", true,
                          "Turn Off Equalizer", std::nullopt));
    if (f.calendarPresent && f.calendarEnabled && f.calendarAccess != CalendarAccess::granted) {
        // notAsked gives the Allow button, denied marks the row as a problem without one, and
        // granted never gets here.
        const bool asked = f.calendarAccess != CalendarAccess::notAsked;
        out.push_back(row(Feature::calendar, "Calendars", "To show today's events in the island.",
                          f.calendarAccess == CalendarAccess::denied, "Turn Off Calendar",
                          asked ? std::nullopt : std::optional<std::string>(allow)));
    }
    return out;
}

bool waiting(const Facts& f) { return !rows(f).empty(); }

std::string headerSubtitle(const Facts& f) { return waiting(f) ? "A feature is waiting for one" : "What Vantor may use"; }

std::string playerPurpose(const std::string& playerName) { return "To show and control what " + playerName + " plays"; }

}  // namespace tolvin::PermissionRows
