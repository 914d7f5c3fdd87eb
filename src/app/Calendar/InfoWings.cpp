/*
 * Builds the closed island's countdown and lays it out around the notch. InfoWings::of takes the
 * day and clock from the service, meetingCountdown turns them into a symbol and texts, and
 * InfoWingsView draws these without consulting the service.
 */
#include "app/Calendar/InfoWings.h"

#include "app/Calendar/CalendarService.h"
#include "core/Calendar/DayAgenda.h"
#include "platform/ui/Kit.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

std::optional<InfoWings> InfoWings::meetingCountdown(const std::vector<CalendarEntry>& today, platform::Date clock) {
    const auto countdown = DayAgenda::countdown(today, clock);
    // With no countdown there are no wings at all, rather than empty ones.
    if (!countdown) return std::nullopt;
    const auto meeting = countdown->entry.meeting();
    // One string serves both the drawn text and the spoken label, so they cannot disagree. For
    // "Standup" with 7 minutes left they are "7m" and "Standup in 7 minutes".
    const std::string minutes = std::to_string(countdown->minutes);
    InfoWings wings;
    wings.symbol = meeting ? "video.fill" : "calendar";
    wings.text = minutes + "m";
    wings.isCountdown = true;
    // "minutes" for every count: the label is read, not shown.
    wings.accessibilityLabel = countdown->entry.title + " in " + minutes + " minutes";
    // Only an event with a recognised meeting names its service, matching the video symbol chosen
    // above.
    if (meeting) wings.accessibilityLabel += " on " + MeetingServices::title(meeting->service);
    return wings;
}

std::optional<InfoWings> InfoWings::of(const CalendarService* calendar) {
    // The null test must come first. In demo mode showsPage is true, so the wings appear there
    // too.
    if (!calendar || !calendar->showsPage()) return std::nullopt;
    return meetingCountdown(calendar->today(), calendar->clock.get());
}

ui::View InfoWingsView(const InfoWings& wings, const NotchSpec& notch) {
    const double w = notch.size.width, h = notch.size.height;
    const Color tint = wings.isCountdown ? Color::orange() : Color::white();
    // Equal side boxes and zero spacing keep the gap centred on the notch: with w 200 and h 32 the
    // row is 40 + 200 + 40 = 280 wide. Long text shrinks to as little as 0.7 of its size instead
    // of widening its box. The children are hidden from accessibility, so the whole row is read as
    // one label.
    return ui::HStack(ui::VerticalAlignment::center, 0,
                      {
                          ui::Symbol(wings.symbol)
                              .font(Font::system(13, FontWeight::semibold))
                              .foregroundColor(tint)
                              .frame(ui::Frame{.width = h + 8})
                              .accessibilityIdentifier("island.infoWings.symbol"),
                          ui::Spacer(0).frame(ui::Frame{.width = w}),
                          ui::Text(wings.text)
                              .font(Font::system(12, FontWeight::semibold, platform::FontDesign::rounded)
                                        .withMonospacedDigits())
                              .foregroundColor(tint)
                              .lineLimit(1)
                              .minimumScaleFactor(0.7)
                              .frame(ui::Frame{.width = h + 8})
                              .accessibilityIdentifier("island.infoWings.text"),
                      })
        .frame(ui::Frame{.height = h})
        .accessibility({.label = wings.accessibilityLabel,
                        .identifier = "island.infoWings",
                        .children = ui::AccessibilityChildren::ignore});
}

}  // namespace tolvin
