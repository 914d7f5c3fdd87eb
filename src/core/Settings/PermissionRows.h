#pragma once
// What the General page's permissions card lists beside the players: the features that wait for
// the sound server's monitor or the calendars, with the header's words. Nothing on this system
// refuses a permission, so a row's trouble reads "Nothing heard. " and no settings pane is offered.
#include <optional>
#include <string>
#include <vector>

namespace tolvin::PermissionRows {

enum class CalendarAccess { notAsked, granted, denied };

struct Facts {
    // The beat glow: present, waiting for sound (glowNeedsAudio), and never asked yet.
    bool glowPresent = false, glowNeedsAudio = false, glowNotAsked = false;
    // The equalizer is on and stepped aside because it cannot hear the music.
    bool equalizerCannotHear = false;
    bool calendarPresent = false, calendarEnabled = false;
    CalendarAccess calendarAccess = CalendarAccess::notAsked;
};

enum class Feature { glow, equalizer, calendar };

struct Row {
    Feature feature;
    std::string title, purpose;  // the purpose already carries the red prefix when `problem`
    bool problem = false;
    std::string turnOff;
    // "Allow…" where the app asks itself; none where only a settings pane could mend it.
    std::optional<std::string> fix;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const Facts& facts);
// A feature waits exactly when one of `rows` is listed.
bool waiting(const Facts& facts);
// "A feature is waiting for one" or "What Vantor may use".
std::string headerSubtitle(const Facts& facts);
inline constexpr const char* problemPrefix = "Nothing heard. ";
// "To show and control what Spotify plays".
std::string playerPurpose(const std::string& playerName);

}  // namespace tolvin::PermissionRows
