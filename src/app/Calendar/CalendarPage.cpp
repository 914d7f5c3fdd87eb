/*
 * Builds the calendar page as a tree of views, drawn anew at each tick of a one-minute timeline.
 * The tick's date runs down from CalendarPage through Content to the date header and the event
 * list, so the countdowns, the dimming of past events and the highlighted day all follow from one
 * instant. Events reads the service's access state and entries and chooses between rows and a
 * notice. The rules namespace decides texts and row selection from its arguments alone, while the
 * view builders turn the results into layout. Button actions and the timeline hold the service
 * weakly, so the views do not keep it alive.
 */
#include "app/Calendar/CalendarPage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Calendar/DayAgenda.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Clock.h"
#include "platform/text/Unicode.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Date;
using platform::Font;
using platform::FontDesign;
using platform::FontWeight;

// --- Colour -----------------------------------------------------------------------------------

std::optional<Color> calendarColor(const std::optional<std::string>& text) {
    // Reads six hex digits, with an optional "#" and with spaces or tabs around them. Any other
    // text gives no colour rather than a partial one: "#FFF" has only three digits and is refused.
    // EventRow then falls back to blue.
    if (!text) return std::nullopt;
    // The view points into the caller's string, so the trimming below only moves its ends and
    // copies nothing.
    std::string_view t = *text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    // The length is tested before the plus is dropped, so a plus counts as one of the six
    // characters. "+12345" passes and reads as 0x012345, while "+123456" has seven and is refused.
    if (t.size() != 6) return std::nullopt;
    // The number parser the colour texts were written for takes one leading "+".
    if (t.front() == '+') t.remove_prefix(1);
    std::uint32_t value = 0;
    for (char c : t) {
        // Stays at -1 for a character outside the three ranges, which rejects the whole text.
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // Each step shifts the earlier digits up by one hex place: "1A" gives 1, then 1 * 16 + 10
        // = 26. Six digits at most stay below 2^24, so the value cannot overflow.
        value = value * 16 + std::uint32_t(digit);
    }
    return Color::hex(value);
}

// --- Rules ------------------------------------------------------------------------------------

namespace CalendarPageRules {

// Picks at most `limit` rows and keeps the order given. If everything fits, past events stay in;
// otherwise they are the first to go. With five entries, the first two past and a limit of 3, the
// last three remain.
std::vector<CalendarEntry> visible(const std::vector<CalendarEntry>& entries, Date now, int limit) {
    // A negative limit becomes zero before the conversion; converted directly, it would wrap to a
    // huge count and let every entry through.
    const std::size_t n = std::size_t(std::max(limit, 0));
    if (n >= entries.size()) return entries;
    std::vector<CalendarEntry> kept;
    for (const auto& e : entries)
        if (DayAgenda::phase(e, now) != EventPhase::past) kept.push_back(e);
    // Too few events are left to fill the rows, so the tail of the full list replaces the
    // selection. With five entries, the first four past and a limit of 3, this shows the last
    // three, two of them past. The early return above guarantees that n is smaller than the list,
    // so the iterator stays in range.
    if (kept.size() < n) kept.assign(entries.end() - std::ptrdiff_t(n), entries.end());
    if (kept.size() > n) kept.resize(n);
    return kept;
}

// Absent once the event has started, since zero seconds is not more than zero.
std::optional<int> minutesLeft(const CalendarEntry& entry, Date now) {
    const double seconds = entry.start - now;
    // NaN fails the test too; an hour's badge never needs more than an int.
    if (!(seconds > 0) || seconds > 1e9) return std::nullopt;
    // Rounds up, so the last second before the start still reads as 1 and never 0, and 61 seconds
    // give 2. The bound of 1e9 seconds is about 16.7 million minutes, which the cast can hold.
    return int(std::ceil(seconds / 60));
}

std::string timeText(const CalendarEntry& entry, bool large, const platform::text::Calendar& calendar) {
    if (entry.isAllDay) return "All day";
    // The "j" in the skeleton takes the locale's own hour style, so the same call gives 12-hour or
    // 24-hour text.
    std::string text = calendar.formatSkeleton(entry.start, "jmm");
    if (large) text += " \u2013 " + calendar.formatSkeleton(entry.end, "jmm");
    return text;
}

// Makes the hidden texts that TimeColumn uses to reserve its width. It formats one time for each
// hour and turns the digits into zeros, so times of the same shape collapse into one. In US
// English "9:58 AM" becomes "0:00 AM" and "10:58 AM" becomes "00:00 AM"; with the afternoon forms
// that leaves four texts instead of 24.
std::vector<std::string> widestTimeTexts(bool large, const platform::text::Calendar& calendar, Date day) {
    std::vector<std::string> texts;
    const Date start = calendar.startOfDay(day);
    for (int hour = 0; hour < 24; ++hour) {
        // The hours are added as plain seconds, so on a day with a clock change a local hour can
        // be skipped or repeated. Only the shape of the text matters here, not which hour it
        // names.
        std::string text = calendar.formatSkeleton(start + hour * 3600.0 + 58 * 60.0, "jmm");
        // Only ASCII digits are replaced. The bytes of multi-byte UTF-8 characters lie outside
        // this range, so day-period words in other scripts stay intact.
        for (char& c : text)
            if (c >= '1' && c <= '9') c = '0';
        if (large) text += " \u2013 " + text;
        // A linear search is enough, as there are at most 24 texts and usually a handful of
        // shapes.
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
    }
    return texts;
}

// The second line of a large row. A place name wins even when the event has a meeting: "Room 4"
// stays "Room 4". The meeting service's title is used when there is no location or when the
// location holds a web address, which would be a poor line to read. The calendar's title comes
// last.
std::optional<std::string> detail(const CalendarEntry& entry) {
    std::optional<std::string> location;
    if (entry.location) {
        std::string_view t = *entry.location;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        while (!t.empty() && blank(t.front())) t.remove_prefix(1);
        while (!t.empty() && blank(t.back())) t.remove_suffix(1);
        location = std::string(t);
    }
    const auto meeting = entry.meeting();
    if (meeting && (!location || location->find("http") != std::string::npos))
        return MeetingServices::title(meeting->service);
    // A location made only of blanks has been trimmed to empty by now, so it falls through to the
    // calendar's title.
    if (location && !location->empty()) return location;
    if (!entry.calendarTitle.empty()) return entry.calendarTitle;
    return std::nullopt;
}

// Upcoming events count down only within the last hour. At 3,600 seconds the text is "in 60 min";
// at 3,601 seconds minutesLeft gives 61 and there is no badge.
std::optional<std::string> badge(const CalendarEntry& entry, Date now) {
    const EventPhase phase = DayAgenda::phase(entry, now);
    if (phase == EventPhase::upcoming) {
        const auto minutes = minutesLeft(entry, now);
        if (minutes && *minutes <= 60) return "in " + std::to_string(*minutes) + " min";
        return std::nullopt;
    }
    // An all-day event gets no badge while it runs, since "Now" would stand beside it for the
    // whole day.
    if (phase == EventPhase::now && !entry.isAllDay) return "Now";
    return std::nullopt;
}

std::string weekdayText(Date day, const platform::text::Calendar& calendar) {
    return platform::unicode::uppercased(calendar.formatPattern(day, "EEE"));
}
std::string dayText(Date day, const platform::text::Calendar& calendar) { return calendar.formatPattern(day, "d"); }
std::string monthText(Date day, const platform::text::Calendar& calendar) { return calendar.formatPattern(day, "MMM"); }

// Today with three days on either side. The calendar does the stepping because a local day can
// last 23 or 25 hours, so multiples of 86,400 seconds could miss midnight. A day the calendar
// cannot compute is left out, so callers must go by `distance`, where 0 is today, and not by
// position.
std::vector<WheelDay> wheelDays(Date now, const platform::text::Calendar& calendar) {
    std::vector<WheelDay> days;
    const Date start = calendar.startOfDay(now);
    for (int d = -3; d <= 3; ++d)
        if (auto day = calendar.dateByAdding(platform::text::CalendarUnit::day, d, start)) days.push_back({*day, d});
    return days;
}

// Rounds down to a whole minute, so 125 seconds become 120. CalendarPage starts its timeline here,
// which puts the ticks on the minute and not on whatever second the page was opened. A date that
// is not finite is passed back unchanged.
Date minuteStart(Date now) {
    if (!std::isfinite(now.secondsSince1970)) return now;
    return Date{std::floor(now.secondsSince1970 / 60) * 60};
}

}  // namespace CalendarPageRules

// --- Views ------------------------------------------------------------------------------------

namespace {

namespace rules = CalendarPageRules;

// Digits of equal width keep the day number from changing width between, say, 11 and 20.
Font rounded(double size, FontWeight weight) { return Font::system(size, weight, FontDesign::rounded).withMonospacedDigits(); }

// The fixed width keeps the events beside the badge from moving as the weekday and month texts
// change. The three texts are combined into one accessibility element.
ui::View DateBadge(Date now, const platform::text::Calendar& calendar) {
    return ui::VStack(ui::HorizontalAlignment::center, 0,
                      {
                          ui::Text(rules::weekdayText(now, calendar))
                              .font(Font::system(11, FontWeight::bold))
                              .foregroundColor(Color::red().opacity(0.9)),
                          ui::Text(rules::dayText(now, calendar)).font(rounded(34, FontWeight::semibold)),
                          ui::Text(rules::monthText(now, calendar))
                              .font(Font::system(11, FontWeight::medium))
                              .foregroundColor(Color::white().opacity(0.5)),
                      })
        .frame(ui::Frame{.width = 58})
        .accessibility({.identifier = "calendar.badge", .children = ui::AccessibilityChildren::combine});
}

ui::View DayWheel(Date now, const platform::text::Calendar& calendar) {
    std::vector<ui::View> cells;
    for (const auto& day : rules::wheelDays(now, calendar)) {
        // The sign is dropped, so days before and after today fade and shrink alike. One day away
        // gives opacity 0.65 and scale 0.94; three days away gives 0.25 and 0.82.
        const int d = std::abs(day.distance);
        const bool today = d == 0;
        ui::View cell =
            ui::VStack(ui::HorizontalAlignment::center, 2,
                       {
                           ui::Text(rules::weekdayText(day.date, calendar))
                               .font(Font::system(10, FontWeight::bold))
                               .foregroundColor(today ? Color::red() : Color::white().opacity(0.5)),
                           ui::Text(rules::dayText(day.date, calendar))
                               .font(today ? rounded(22, FontWeight::bold) : rounded(16, FontWeight::medium)),
                       })
                .opacity(today ? 1 : 0.85 - 0.2 * d)
                .scaleEffect(1 - 0.06 * d)
                .frame(ui::Frame{.maxWidth = platform::kInfinity})
                .padding(ui::Padding{.vertical = 4});
        // The background comes after the cell's frame and padding, so the highlight covers the
        // full width of the cell and not just its text.
        if (today)
            cell = cell.background(ui::RoundedRectangle(10, platform::RoundedCornerStyle::continuous)
                                       .fill(Color::white().opacity(0.1)))
                       .accessibilityIdentifier("calendar.wheel.today");
        cells.push_back(std::move(cell));
    }
    // The cells are hidden from accessibility and replaced by the full date as one label, so a
    // screen reader does not go through seven weekday and number pairs.
    return ui::HStack(ui::VerticalAlignment::center, 0, std::move(cells))
        .accessibility({.label = calendar.formatSkeleton(now, "yMMMMEEEEd"),
                        .identifier = "calendar.wheel",
                        .children = ui::AccessibilityChildren::ignore});
}

// The meeting is looked up here only for the tooltip; what a press does is left to `join`.
// EventRow builds this button only for an entry with a meeting, so the empty name is not used from
// there.
ui::View JoinButton(const CalendarEntry& entry, bool large, std::function<void()> join) {
    const auto meeting = entry.meeting();
    ui::View label = ui::HStack(ui::VerticalAlignment::center, 4,
                                {ui::Symbol("video.fill"), ui::Text("Join")})
                         .font(Font::system(11, FontWeight::semibold))
                         .foregroundColor(Color::white())
                         .padding(ui::Padding{.top = large ? 4.0 : 2.0, .leading = 8, .bottom = large ? 4.0 : 2.0, .trailing = 8})
                         .background(ui::Capsule(platform::RoundedCornerStyle::continuous).fill(Color::green().opacity(0.85)))
                         .contentShape(ui::Capsule());
    return ui::Button(label, std::move(join))
        .buttonStyle(ui::ButtonStyle::plain())
        .help("Join on " + (meeting ? MeetingServices::title(meeting->service) : std::string()))
        .accessibility({.label = "Join", .identifier = "calendar.join." + entry.id, .traits = ui::AccessibilityTrait::button});
}

// The time column: at least the row's width for it, and as wide as the locale's widest time
// (the stand-ins take the room and are never drawn), so "8:31 AM – 9:31 AM" is never cut.
ui::View TimeColumn(const CalendarEntry& entry, bool large, const platform::text::Calendar& calendar,
                    const std::vector<std::string>& widest) {
    std::vector<ui::View> layers;
    layers.reserve(widest.size() + 1);
    for (const auto& text : widest) layers.push_back(ui::Text(text).lineLimit(1).hidden());
    // The real time is the last layer, and the only one with an identifier.
    layers.push_back(ui::Text(rules::timeText(entry, large, calendar))
                         .lineLimit(1)
                         .accessibilityIdentifier("calendar.time." + entry.id));
    // Equal-width digits are what let the zeros in the hidden texts stand for any time. fixedSize
    // takes the width of the widest layer, and the frame then raises it to the minimum, so titles
    // line up from row to row.
    return ui::ZStack(std::move(layers), ui::Alignment::leading())
        .font(Font::system(large ? 12 : 11, FontWeight::medium).withMonospacedDigits())
        .foregroundColor(Color::white().opacity(0.55))
        .fixedSize()
        .frame(ui::Frame{.minWidth = large ? 100.0 : 50.0, .alignment = ui::Alignment::leading()});
}

ui::View EventRow(const CalendarEntry& entry, Date now, bool large, const platform::text::Calendar& calendar,
                  const std::vector<std::string>& widestTimes, std::function<void()> join) {
    // The phase is worked out once and steers the title's weight, the badge's colour, the join
    // button and the dimming of the row.
    const EventPhase phase = DayAgenda::phase(entry, now);
    std::vector<ui::View> title{ui::Text(entry.title.empty() ? "Untitled" : entry.title)
                                    .font(Font::system(large ? 14 : 12,
                                                       phase == EventPhase::now ? FontWeight::bold : FontWeight::semibold))
                                    .lineLimit(1)
                                    .truncation(platform::TruncationMode::tail)};
    if (large)
        if (auto line = rules::detail(entry))
            title.push_back(ui::Text(*line)
                                .font(Font::system(11))
                                .foregroundColor(Color::white().opacity(0.45))
                                .lineLimit(1)
                                .truncation(platform::TruncationMode::tail));
    // A missing or unreadable colour text still gives a bar, in blue, so the row keeps its
    // alignment.
    std::vector<ui::View> parts{
        ui::RoundedRectangle(1.5, platform::RoundedCornerStyle::continuous)
            .fill(calendarColor(entry.colorHex).value_or(Color::blue()))
            .frame(3, large ? 30 : 16)
            .accessibilityIdentifier("calendar.bar." + entry.id),
        TimeColumn(entry, large, calendar, widestTimes),
        ui::VStack(ui::HorizontalAlignment::leading, 1, std::move(title)).accessibilityIdentifier("calendar.title." + entry.id),
        ui::Spacer(4),
    };
    // The badge is absent for past events, so the two colours cover the cases: green while
    // running, orange for the countdown.
    if (auto text = rules::badge(entry, now)) {
        const bool running = phase == EventPhase::now;
        parts.push_back(ui::Text(*text)
                            .font(Font::system(10, running ? FontWeight::bold : FontWeight::semibold))
                            .foregroundColor(running ? Color::green() : Color::orange())
                            .lineLimit(1)
                            .fixedSize()
                            .accessibilityIdentifier("calendar.badge." + entry.id));
    }
    // A past event loses its join button even if it still carries a meeting.
    if (entry.meeting() && phase != EventPhase::past) parts.push_back(JoinButton(entry, large, std::move(join)));
    return ui::HStack(ui::VerticalAlignment::center, 8, std::move(parts))
        .opacity(phase == EventPhase::past ? 0.4 : 1)
        .accessibility({.identifier = "calendar.row." + entry.id, .children = ui::AccessibilityChildren::combine});
}

// Fills the whole event area with a message, centred on the large page and leading on the small
// one. Without a button text the action is never used, so callers may pass an empty one.
ui::View Notice(const std::string& message, std::optional<std::string> button, std::function<void()> action, bool large) {
    std::vector<ui::View> lines{ui::Text(message)
                                    .font(Font::system(large ? 15 : 13, FontWeight::medium))
                                    .foregroundColor(Color::white().opacity(0.6))
                                    .accessibilityIdentifier("calendar.notice.text")};
    if (button)
        lines.push_back(ui::Button(ui::Text(*button)
                                       .font(Font::system(12, FontWeight::semibold))
                                       .padding(ui::Padding{.horizontal = 10, .vertical = 5})
                                       .background(ui::Capsule(platform::RoundedCornerStyle::continuous)
                                                       .fill(Color::white().opacity(0.14)))
                                       .contentShape(ui::Capsule()),
                                   std::move(action))
                            .buttonStyle(ui::ButtonStyle::plain())
                            .accessibility({.label = *button, .identifier = "calendar.notice.button",
                                            .traits = ui::AccessibilityTrait::button}));
    return ui::VStack(ui::HorizontalAlignment::leading, 8, std::move(lines))
        .frame(ui::Frame{.maxWidth = platform::kInfinity,
                         .maxHeight = platform::kInfinity,
                         .alignment = large ? ui::Alignment::center() : ui::Alignment::leading()})
        .accessibilityIdentifier("calendar.notice");
}

ui::View Events(const std::shared_ptr<CalendarService>& calendar, Date now, int limit, bool large) {
    std::weak_ptr<CalendarService> weak = calendar;
    // Demo entries are shown whatever the access state is, so this must be tested along with
    // access, before the notices.
    const bool demo = calendar->isFake.get();
    const auto access = calendar->access.get();
    if (demo || access == CalendarService::Access::granted) {
        // The day of the tick, not of the service's clock: the page and its rows agree on one now.
        const auto today =
            DayAgenda::today(calendar->entries.get(), now, calendar->calendar(), calendar->hiddenCalendars());
        if (today.empty()) return Notice(rules::emptyDay, std::nullopt, {}, large);
        const auto& cal = calendar->calendar();
        // Computed once and shared by every row of every candidate below, as each call formats 24
        // times.
        const auto widestTimes = rules::widestTimeTexts(large, cal, now);
        // Up to `limit` rows, then the more line; fewer rows when they do not all fit the page's
        // height, so no row is ever cut and the more line always shows.
        const auto list = [&](int rowsAtMost) {
            // The selection is made again for each row count, because a smaller limit can change
            // which entries are kept, not just how many.
            const auto shown = rules::visible(today, now, rowsAtMost);
            std::vector<ui::View> rows;
            rows.reserve(shown.size() + 1);
            for (const auto& entry : shown) {
                // The address is read again at the press, from the entry the row was drawn for.
                auto join = [entry] {
                    if (const auto meeting = entry.meeting()) platform::Workspace::shared()->open(meeting->url);
                };
                // The entry's own id gives the row its identity, so it does not depend on its
                // position when earlier rows drop out.
                rows.push_back(EventRow(entry, now, large, cal, widestTimes, join).id(entry.id));
            }
            // Counts everything not drawn, past events included: with five entries and three rows
            // it reads "+2 more". When all entries are shown there is no such line.
            if (shown.size() < today.size())
                rows.push_back(ui::Text("+" + std::to_string(today.size() - shown.size()) + " more")
                                   .font(Font::system(10, FontWeight::medium))
                                   .foregroundColor(Color::white().opacity(0.45))
                                   .lineLimit(1)
                                   .accessibilityIdentifier("calendar.more"));
            return ui::VStack(ui::HorizontalAlignment::leading, large ? 8 : 5, std::move(rows));
        };
        std::vector<ui::View> candidates;
        // Candidates run from the most rows to none, since ViewThatFits takes the first one that
        // fits. Eight entries with a limit of 6 give seven candidates, the last being only "+8
        // more".
        for (int n = std::min<int>(limit, int(today.size())); n >= 0; --n) candidates.push_back(list(n));
        return ui::ViewThatFits(std::move(candidates), ui::Axis::vertical)
            .frame(ui::Frame{.maxWidth = platform::kInfinity,
                             .maxHeight = platform::kInfinity,
                             .alignment = ui::Alignment::topLeading()})
            .accessibilityIdentifier("calendar.events");
    }
    if (access == CalendarService::Access::denied) {
        // Shown only where the desktop has a settings pane to open.
        const auto pane = platform::URL::parse(CalendarService::privacySettingsAddress);
        const bool offered = pane && platform::Workspace::shared()->canOpen(*pane);
        return Notice(rules::unavailable, offered ? std::optional<std::string>(rules::privacyButton) : std::nullopt,
                      ui::weakAction(weak, &CalendarService::openPrivacySettings), large);
    }
    // Reached for an access state that is neither granted nor denied, where a request can still be
    // made.
    return Notice(rules::notAsked, std::string(rules::allowButton),
                  ui::weakAction(weak, &CalendarService::requestAccess), large);
}

ui::View Content(const std::shared_ptr<CalendarService>& calendar, Date now, bool large) {
    const auto& cal = calendar->calendar();
    // From the top: rows that do not fit the island's page area are cut at its bottom, never the date.
    const ui::Frame fill{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity, .alignment = ui::Alignment::topLeading()};
    // The large page stacks the week above up to six rows; the small one puts the date badge
    // beside up to three.
    if (large)
        return ui::VStack(ui::HorizontalAlignment::leading, 12,
                          {DayWheel(now, cal), ui::Rectangle().fill(Color::white().opacity(0.12)).frame(ui::Frame{.height = 1}),
                           Events(calendar, now, 6, true)})
            .frame(fill);
    return ui::HStack(ui::VerticalAlignment::top, 16, {DateBadge(now, cal), Events(calendar, now, 3, false)}).frame(fill);
}

}  // namespace

ui::View CalendarPage(std::shared_ptr<CalendarService> calendar, bool large) {
    std::weak_ptr<CalendarService> weak = calendar;
    // Starting on a whole minute makes the countdown change with the clock. For an event at 8:30,
    // the tick at 8:15:00 shows "in 15 min" and the one at 8:16:00 shows 14.
    const Date start = rules::minuteStart(platform::currentClock()->now());
    return ui::TimelineView(ui::TimelineSchedule::periodic(start, 60),
                            [weak, large](const ui::TimelineContext& context) {
                                // The lock keeps the service alive while this tick's content is
                                // built. Once the service is gone, the page becomes an empty view.
                                const auto calendar = weak.lock();
                                if (!calendar) return ui::View();
                                // Passes on the tick's date instead of reading the clock again, so
                                // a build that runs late still matches its minute.
                                return Content(calendar, context.date, large);
                            })
        .accessibilityIdentifier(large ? "calendar.page.large" : "calendar.page.small");
}

}  // namespace tolvin
