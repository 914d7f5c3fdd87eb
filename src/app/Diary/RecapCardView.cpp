/*
 * Draws a week's recap as a card of fixed size: a gradient header with the week's range and
 * figures, then a row of bars, the top songs and artists, and a line on whether the week is
 * complete. `RecapCardView` puts it together from `header`, `bars` and `section`, which share the
 * fonts and scheme-dependent colours of the unnamed namespace. The functions in `RecapCard` work
 * out the gradient's ends, the bar heights and the closing line. Everything comes from the recap
 * and calendars handed over, and nothing is remembered between calls.
 */
#include "app/Diary/RecapCardView.h"

#include <algorithm>

#include "app/Diary/DiaryCoverViews.h"
#include "platform/text/Unicode.h"
#include "platform/ui/Shape.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

namespace RecapCard {

// The first top track's colour leads. Without tracks the first day that has a colour stands in,
// and a week with neither stays neutral. With fewer than two tracks the second end is the first
// one mixed with black at 0.3, so the header still gets a gradient from a single colour.
std::pair<CoverColour, CoverColour> colours(const WeekRecap& recap) {
    CoverColour first = CoverColour::neutral();
    if (!recap.topTracks.empty()) {
        first = recap.topTracks[0].colour;
    } else {
        for (const auto& d : recap.days)
            if (d.colour) {
                first = *d.colour;
                break;
            }
    }
    const CoverColour second = recap.topTracks.size() >= 2 ? recap.topTracks[1].colour
                                                           : DiaryCoverLook::mixed(first, CoverColour(0, 0, 0), 0.3);
    return {first, second};
}

// Scales linearly to the 36 points of the bar row: with a busiest day of 20 plays, 10 plays give
// 18 points, while 1 play gives 1.8 and is raised to 5. The reference never falls below 1, so the
// division holds for a `busiest` of 0. Nothing caps the result at 36, so `busiest` must be at
// least `plays`, as `bars` ensures.
double barHeight(std::int64_t plays, std::int64_t busiest) {
    if (plays <= 0) return 5;
    const double reference = busiest < 2 ? 1.0 : double(busiest);
    return std::max(5.0, double(plays) * 36 / reference);
}

std::string readiness(const WeekRecap& recap, const platform::text::Calendar& userCalendar) {
    if (recap.isComplete) return "Complete";
    // The skeleton asks for the full weekday, the hour in the locale's own 12- or 24-hour form,
    // and the minutes.
    return "So far \u00b7 complete " + userCalendar.formatSkeleton(recap.readyAt, "EEEEjmm");
}

}  // namespace RecapCard

namespace {

// The desktop's caption and callout text styles: with larger type three songs with their artists
// and three artists no longer fit the card's fixed height, and its last line was cut off.
const Font caption = Font::system(10);
const Font callout = Font::system(12);
// The card's own primary, secondary and tertiary colours under each scheme.
const ui::ShapeStyle primary = ui::ShapeStyle::scheme(Color(0, 0, 0, 0.85), Color(1, 1, 1, 0.9));
const ui::ShapeStyle secondary = ui::ShapeStyle::scheme(Color(0, 0, 0, 0.5), Color(1, 1, 1, 0.55));
const ui::ShapeStyle tertiary = ui::ShapeStyle::scheme(Color(0, 0, 0, 0.26), Color(1, 1, 1, 0.25));
// Fills the bars of days without a colour and draws the card's border.
const ui::ShapeStyle faint = ui::ShapeStyle::scheme(Color(0, 0, 0, 0.08), Color(1, 1, 1, 0.08));

// Sets no colour of its own; the white comes from the text stack that `header` places it in.
ui::View figure(const std::string& value, const std::string& label) {
    return ui::VStack(ui::HorizontalAlignment::leading, 0,
                      {ui::Text(value).font(Font::system(22, FontWeight::semibold, platform::FontDesign::rounded).withMonospacedDigits()),
                       ui::Text(label).font(caption).opacity(0.8)});
}

ui::View header(const WeekRecap& recap, const platform::text::Calendar& calendar) {
    const auto [first, second] = RecapCard::colours(recap);
    std::vector<ui::View> figures{figure(std::to_string(recap.plays), "plays"),
                                  figure(std::to_string(recap.minutes), "minutes"),
                                  figure(std::to_string(recap.daysListened) + "/7", "days")};
    // A week without likes leaves this figure out instead of showing a zero.
    if (recap.likedCount >= 1) figures.push_back(figure(std::to_string(recap.likedCount), "liked"));
    ui::View text =
        ui::VStack(ui::HorizontalAlignment::leading, 4,
                   {ui::Text(platform::unicode::uppercased(recap.range(calendar)))
                        .font(Font::system(11, FontWeight::bold))
                        .tracking(0.8)
                        .opacity(0.8),
                    ui::Text("A week of listening").font(Font::system(26, FontWeight::bold)),
                    ui::HStack(ui::VerticalAlignment::center, 18, std::move(figures)).padding(ui::Padding{.top = 8})})
            .foregroundColor(Color::white())
            .padding(20);
    // Laid over the finished header at its top left instead of joining the text stack, so it does
    // not shift the text aligned to the bottom.
    ui::View mark = ui::HStack(ui::VerticalAlignment::center, 4,
                               {ui::Symbol("music.note"), ui::Text("Vantor")})
                        .font(caption.withWeight(FontWeight::semibold))
                        .foregroundColor(Color::white(1, 0.85))
                        .padding(20);
    // The layers are drawn in order: cover gradient, shade, text. The shade runs from clear to 28%
    // black and is darkest at the bottom, where the white text sits, which helps it stand out from
    // pale colours. The minimum and maximum height are the same, so the content cannot change the
    // header's height.
    return ui::ZStack({CoverGradient({first, second}).accessibilityIdentifier("recap.header"),
                       ui::Rectangle().fill(ui::ShapeStyle::linearGradient(
                           platform::Gradient::evenly({Color::clear(), Color(0, 0, 0, 0.28)}), ui::UnitPoint::top(),
                           ui::UnitPoint::bottom())),
                       text},
                      ui::Alignment::bottomLeading())
        .frame(ui::Frame{.maxWidth = platform::kInfinity, .minHeight = RecapCard::headerHeight,
                         .maxHeight = RecapCard::headerHeight})
        .overlay(mark, ui::Alignment::topLeading());
}

// Takes two passes, since each height depends on the busiest day. A week without plays leaves
// `busiest` at 0 and gives bars of 5 points.
ui::View bars(const WeekRecap& recap) {
    std::int64_t busiest = 0;
    for (const auto& d : recap.days) busiest = std::max(busiest, d.plays);
    std::vector<ui::View> out;
    for (const auto& d : recap.days) {
        // Colour and height are independent: a day with plays but no colour gets a faint bar of
        // its proper height.
        const ui::ShapeStyle fill = d.colour ? ui::ShapeStyle(DiaryCoverLook::color(*d.colour)) : faint;
        out.push_back(ui::RoundedRectangle(4)
                          .fill(fill)
                          .frame(ui::Frame{.height = RecapCard::barHeight(d.plays, busiest), .maxWidth = platform::kInfinity})
                          .accessibilityIdentifier("recap.bar." + d.day.description()));
    }
    // Aligning to the bottom stands bars of different heights on one line. The fixed 36 points
    // equal the busiest day's bar, so the lists below start at the same place whatever the plays.
    return ui::HStack(ui::VerticalAlignment::bottom, 6, std::move(out))
        .frame(ui::Frame{.height = 36, .maxWidth = platform::kInfinity, .alignment = ui::Alignment::bottom()});
}

// The `artists` flag changes only the picture, a badge made from the title or a cover tile; the
// rest of the row is the same for both lists.
ui::View section(const std::string& heading, const std::vector<WeekRecap::Entry>& entries, bool artists) {
    std::vector<ui::View> rows{ui::Text(platform::unicode::uppercased(heading))
                                   .font(Font::system(10.5, FontWeight::semibold))
                                   .tracking(0.6)
                                   .foregroundStyle(secondary)};
    // An empty list still gets a line, so its heading does not stand alone.
    if (entries.empty()) rows.push_back(ui::Text("Nothing yet").font(callout).foregroundStyle(tertiary));
    // Entries after the third are dropped, since the card cannot grow to hold them.
    for (std::size_t i = 0; i < entries.size() && i < 3; ++i) {
        const auto& e = entries[i];
        ui::View art = artists ? ArtistBadge(e.title, e.colour, e.cover, 24)
                               : CoverTile({e.colour}, e.cover, 5).frame(24, 24);
        std::vector<ui::View> lines{ui::Text(e.title).font(callout.withWeight(FontWeight::medium)).foregroundStyle(primary).lineLimit(1)};
        if (!e.subtitle.empty())
            lines.push_back(ui::Text(e.subtitle).font(caption).foregroundStyle(secondary).lineLimit(1));
        // The rank's fixed 12 points keep the pictures of successive rows in line, and the spacer
        // pushes the play count to the far edge.
        rows.push_back(ui::HStack(ui::VerticalAlignment::center, 10,
                                  {ui::Text(std::to_string(i + 1))
                                       .font(caption.withMonospacedDigits())
                                       .foregroundStyle(secondary)
                                       .frame(ui::Frame{.width = 12}),
                                   art, ui::VStack(ui::HorizontalAlignment::leading, 0, std::move(lines)), ui::Spacer(),
                                   ui::Text(std::to_string(e.plays) + "\u00d7")
                                       .font(caption.withMonospacedDigits())
                                       .foregroundStyle(secondary)}));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 7, std::move(rows));
}

}  // namespace

ui::View RecapCardView(WeekRecap recap, platform::text::Calendar calendar) {
    // Two calendars are in use: the header's range follows the one passed in, the closing line the
    // user's current one.
    const std::string ready = RecapCard::readiness(recap, platform::text::Calendar::current());
    // The spacer takes up the height that short lists leave over, which holds the closing line at
    // the bottom. Of the card's 560 points the header takes 196, so 364 remain here, or 324 inside
    // the padding.
    ui::View lower = ui::VStack(ui::HorizontalAlignment::leading, 14,
                                {bars(recap), section("Top songs", recap.topTracks, false),
                                 section("Top artists", recap.topArtists, true), ui::Spacer(0),
                                 ui::HStack({ui::Spacer(), ui::Text(ready).font(caption).foregroundStyle(secondary).lineLimit(1).layoutPriority(1)})})
                         .padding(20);
    const ui::Shape card = ui::RoundedRectangle(24);
    // The order of these modifiers matters. The background comes before the clip, so the rounded
    // corners cut it together with the header; the border comes after, so it is drawn whole along
    // the rounded edge.
    return ui::VStack(ui::HorizontalAlignment::leading, 0, {header(recap, calendar), lower})
        .frame(ui::Frame{.width = RecapCard::width, .height = RecapCard::height, .alignment = ui::Alignment::topLeading()})
        .background(ui::ShapeStyle::scheme(Color::white(), Color::white(0.13)))
        .clipShape(card)
        .overlay(card.strokeBorder(faint, 1))
        .accessibilityIdentifier("recap.card");
}

}  // namespace tolvin
