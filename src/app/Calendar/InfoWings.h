#pragma once
// What the closed island shows in its wings beside the notch for the calendar: the next timed
// event's countdown in its last ten minutes, a symbol left of the notch and the minutes right of
// it, in orange.
#include <optional>
#include <string>
#include <vector>

#include "core/Calendar/CalendarEntry.h"
#include "core/Island/Notch.h"
#include "platform/ui/View.h"

namespace tolvin {

class CalendarService;

struct InfoWings {
    std::string symbol;  // left of the notch
    std::string text;    // right of it
    bool isCountdown = false;
    std::string accessibilityLabel;
    friend bool operator==(const InfoWings&, const InfoWings&) = default;

    // The countdown to the earliest timed event starting 1 to 600 s after `clock`.
    static std::optional<InfoWings> meetingCountdown(const std::vector<CalendarEntry>& today, platform::Date clock);
    // The same over the service's day and clock; none without a service or while its page is not
    // shown. Reads observable state, so a view that calls it is drawn again when the clock moves.
    static std::optional<InfoWings> of(const CalendarService* calendar);
};

// The wings around a notch: the symbol in a box h + 8 wide, the notch's own width left empty, the
// text in a box h + 8 wide; exactly h high.
platform::ui::View InfoWingsView(const InfoWings& wings, const NotchSpec& notch);

}  // namespace tolvin
