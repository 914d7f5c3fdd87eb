/*
 * Turns plain day, entry and song values into finished views; nothing here reads the log or writes
 * to it. The rows are put together from shared pieces: LogText supplies the wording and the title
 * block, and the cover helpers supply the art. Only the day chip and the button style hold state,
 * a hover flag inside a ui::Component, and a click leaves through the action the caller passed in.
 * What lasts between calls is the locale and a per-thread table of duration texts.
 */
#include "app/Diary/DiaryLogRows.h"

#include "app/Diary/DiaryCoverViews.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/text/Measurement.h"
#include "platform/ui/State.h"

#include <unordered_map>

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

namespace {

// The user's locale for numbers and durations, read once.
const std::string& userLocale() {
    // A function-local static is set on the first call, so a locale changed while the process runs
    // has no effect until the next launch. The duration texts kept below rely on that: their key
    // is the minute count alone, without the locale.
    static const std::string locale = platform::text::Calendar::current().localeIdentifier();
    return locale;
}

}  // namespace

namespace LogText {

// Formats only on a miss: the first call with 75 builds the text and stores it, and later calls on
// that thread return a copy of the stored one.
std::string duration(std::int64_t minutes) {
    // A page shows the same few durations at every pick, and ICU makes a formatter for each one it
    // formats: the texts are kept (per thread; the locale is read once).
    thread_local std::unordered_map<std::int64_t, std::string> made;
    if (const auto it = made.find(minutes); it != made.end()) return it->second;
    std::string text = platform::unicode::formatHoursMinutes(minutes, userLocale());
    // The table is emptied as a whole once it holds 4096 texts, just before the next one goes in,
    // so it never grows past that size. `text` is a string of its own, so clearing does not affect
    // what is returned.
    if (made.size() >= 4096) made.clear();
    made.emplace(minutes, text);
    return text;
}

std::string plays(std::int64_t count) { return count == 1 ? "1 play" : std::to_string(count) + " plays"; }

// With `wraps` false both texts keep to one line and lose their tail. With it true the title has
// no line limit and the subtitle takes the height it needs at the width offered. An empty subtitle
// leaves `second` a default View.
ui::View Lines(std::string title, std::string subtitle, bool wraps) {
    ui::View top = ui::Text(std::move(title)).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary);
    if (!wraps) top = top.lineLimit(1).truncation(platform::TruncationMode::tail);
    ui::View second;
    if (!subtitle.empty()) {
        second = ui::Text(std::move(subtitle)).font(SettingsFont::rowSubtitle).foregroundStyle(SettingsInk::secondary);
        second = wraps ? second.fixedSize(false, true) : second.lineLimit(1).truncation(platform::TruncationMode::tail);
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 1, {top, second});
}

}  // namespace LogText

// Both date texts are made before the component, whose closure copies what it uses and can run
// again when the hover flag changes. `calendar` is only a reference, so it must stay out of that
// closure.
ui::View DayChip(WeekRecap::Day day, const platform::text::Calendar& calendar, bool selected, bool today, bool future,
                 std::function<void()> action) {
    // A day the calendar cannot turn into a date borrows the current moment, so the chip still has
    // a weekday to show.
    const platform::Date date = day.day.date(calendar).value_or(platform::Date::now());
    const std::string weekday = calendar.formatSkeleton(date, "EEE");
    const std::string spokenDate = calendar.formatSkeleton(date, "EEEEdMMMM");
    return ui::Component([=] {
        auto hovered = ui::state<bool>(false);
        ui::View tile;
        // The art goes by plays and the text under it by minutes: a day with 1 play and 0 minutes
        // shows a cover above a dash.
        if (day.plays < 1) {
            tile = ui::RoundedRectangle(8).fill(InkStyle{0.06, 0.12});
        } else {
            tile = CoverTile({day.colour.value_or(CoverColour::neutral())}, day.cover, 8);
        }
        // The tile stays square and follows the chip's width up to 48, then stops growing.
        tile = tile.aspectRatio(1, ui::ContentMode::fit).frame(ui::Frame{.maxWidth = 48});
        ui::View label =
            ui::VStack(ui::HorizontalAlignment::center, 6,
                       {ui::Text(weekday)
                            .font(Font::system(11, today ? FontWeight::semibold : FontWeight::medium))
                            .foregroundStyle(today ? ui::ShapeStyle(SettingsInk::blue) : ui::ShapeStyle(InkStyle{0.56, 0.56}))
                            .lineLimit(1),
                        tile,
                        ui::Text(day.minutes >= 1 ? LogText::duration(day.minutes) : "\u2013")
                            .font(Font::system(10.5).withMonospacedDigits())
                            .foregroundStyle(SettingsInk::tertiary)
                            .lineLimit(1)})
                .padding(ui::Padding{.horizontal = 4, .vertical = 7})
                .frame(ui::Frame{.maxWidth = platform::kInfinity});
        // Selection wins over hover, and a future day gets no fill from the pointer. With neither,
        // `fill` stays empty and no background is added.
        std::optional<InkStyle> fill;
        if (selected) fill = InkStyle{0.08, 0.13};
        else if (hovered.get() && !future) fill = InkStyle{0.04, 0.06};
        if (fill) label = label.background(ui::RoundedRectangle(10).fill(*fill));
        // Makes the whole rectangle react to the pointer, including the padding and the gaps
        // between the texts and the tile.
        label = label.contentShape(ui::Rectangle());
        // A future day is dimmed and also disabled, so `action` cannot be run from it. The spoken
        // label carries the full weekday and date, since the visible text has only the short
        // weekday.
        return ui::Button(label, action)
            .buttonStyle(ui::ButtonStyle::plain())
            .opacity(future ? 0.45 : 1)
            .onHover(hovered.setter())
            .accessibility(ui::Accessibility{
                .label = spokenDate + ", " + (day.plays > 0 ? LogText::duration(day.minutes) : "nothing played"),
                .identifier = "diary.day." + day.day.description(),
                .traits = selected ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected
                                   : ui::AccessibilityTrait::button})
            .disabled(future);
    });
}

// The rank sits right-aligned in a column of fixed width, so the art starts at the same place in
// row 1 and row 9. Artists get a badge made from the name in `entry.title`, other entries a cover
// tile, both asked for at size 30.
ui::View EntryRow(int rank, WeekRecap::Entry entry, bool artist) {
    ui::View art = artist ? ArtistBadge(entry.title, entry.colour, entry.cover, 30)
                          : CoverTile({entry.colour}, entry.cover, 6).frame(30, 30);
    return ui::HStack(ui::VerticalAlignment::center, 10,
                      {ui::Text(std::to_string(rank))
                           .font(Font::system(12, FontWeight::medium, platform::FontDesign::rounded).withMonospacedDigits())
                           .foregroundStyle(SettingsInk::tertiary)
                           .frame(ui::Frame{.width = 14, .alignment = ui::Alignment::trailing()}),
                       art, LogText::Lines(entry.title, entry.subtitle, false), ui::Spacer(8),
                       ui::Text(LogText::plays(entry.plays))
                           .font(SettingsFont::rowSubtitle.withMonospacedDigits())
                           .foregroundStyle(SettingsInk::secondary)})
        .accessibility(ui::Accessibility{.children = ui::AccessibilityChildren::combine});
}

// The parts are collected in a vector because the last two, the heart and the count, are there
// only for some songs. An empty cover string is passed on as no cover at all.
ui::View DaySongRow(DiaryDayLog::Song song, const platform::text::Calendar& calendar) {
    std::vector<ui::View> parts{
        ui::Text(calendar.formatShortTime(song.firstHeard))
            .font(SettingsFont::rowSubtitle.withMonospacedDigits())
            .foregroundStyle(SettingsInk::tertiary)
            .frame(ui::Frame{.width = 52, .alignment = ui::Alignment::leading()}),
        CoverTile({song.colour}, song.cover.empty() ? std::nullopt : std::optional<std::string>(song.cover), 6).frame(30, 30),
        LogText::Lines(song.title, song.artist, false),
        ui::Spacer(8),
    };
    if (song.liked)
        parts.push_back(ui::Symbol("heart.fill")
                            .font(Font::system(11))
                            .foregroundColor(Color::pink())
                            .accessibility(ui::Accessibility{.label = "Liked"}));
    // A single play goes unmarked; from two on the count is shown, so 3 plays read "×3".
    if (song.plays >= 2)
        parts.push_back(ui::Text("\u00d7" + std::to_string(song.plays))
                            .font(SettingsFont::rowSubtitle.withMonospacedDigits())
                            .foregroundStyle(SettingsInk::secondary));
    return ui::HStack(ui::VerticalAlignment::center, 10, std::move(parts))
        .accessibility(ui::Accessibility{.children = ui::AccessibilityChildren::combine});
}

ui::View LogNote(std::string text) {
    return ui::Text(std::move(text)).font(SettingsFont::rowSubtitle).foregroundStyle(SettingsInk::secondary);
}

ui::View EmptyLogRow() {
    // `wraps` is true here because the invitation is made of whole sentences that a single line
    // would cut short.
    return ui::HStack(ui::VerticalAlignment::center, 10,
                      {RowTile("music.note", 22),
                       LogText::Lines("Your Listening Log starts with the next song",
                                      "Play something in Music or Spotify. Once you have heard half of a song, it shows up here.",
                                      true)})
        .padding(ui::Padding{.vertical = 4});
}

namespace LogButtonStyle {

// The fill and the pointer area of the button both use this shape, so they cannot drift apart.
ui::Shape shape() { return ui::RoundedRectangle(8); }

ui::ButtonStyle style() {
    return ui::ButtonStyle{[](const ui::ButtonStyleConfiguration& config) {
        // Copied out because `config` is only a reference and the component's closure may run
        // after this call has returned.
        const bool pressed = config.isPressed, enabled = config.isEnabled;
        const ui::View label = config.label;
        return ui::Component([pressed, enabled, label] {
            auto hovered = ui::state<bool>(false);
            // Pressed and hovered share one fill, so pressing a button that is already under the
            // pointer does not change its colour.
            const InkStyle fill = pressed || hovered.get() ? InkStyle{0.08, 0.13} : InkStyle{0.06, 0.10};
            return label.font(SettingsFont::control)
                .foregroundStyle(SettingsInk::primary)
                .padding(ui::Padding{.horizontal = 8})
                .frame(ui::Frame{.minWidth = 28, .minHeight = 28})
                .background(shape().fill(fill))
                .contentShape(shape())
                .opacity(enabled ? 1 : 0.4)
                // A disabled button never shows the hover fill.
                .onHover([hovered, enabled](bool inside) { hovered.set(inside && enabled); });
        });
    }};
}

}  // namespace LogButtonStyle

}  // namespace tolvin
