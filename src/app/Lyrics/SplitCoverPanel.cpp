/*
 * Draws the cover column from plain values: the body works out a layout for the offered size, then
 * places the cover and the caption block in that layout's rectangles. The caption adds a progress
 * part only when there is a snapshot, and that part redraws on its own timeline, turning each
 * tick's date into a position and then into bar and texts. The text colour is worked out
 * separately, from the art's palette and the look, before a panel is drawn.
 */
#include "app/Lyrics/SplitCoverPanel.h"

#include <algorithm>
#include <cmath>

#include "app/Lock/LockArt.h"
#include "app/Lyrics/LyricsStageController.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lyrics/LyricsColours.h"
#include "core/Lyrics/SplitLayout.h"
#include "core/Media/TimeFormat.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

namespace {

Color inkOf(const PaletteColor& c, double opacity = 1) { return Color(c.r, c.g, c.b, opacity); }

// The shadow is drawn inside the padded layer, so the flattened picture keeps it whole.
ui::View flattened(const ui::View& v, double pad) { return v.padding(pad).compositingGroup().padding(-pad); }

// `s` is the cover's side, and the measures scale with it. For 400 points the corner radius is 14,
// the shadow has radius 24 and drops 10, and the flattening pad is 64, wide enough to hold that
// shadow.
ui::View coverView(const platform::ImageRef& art, const PaletteColor& text, double s) {
    const auto shape = ui::RoundedRectangle(0.035 * s, platform::RoundedCornerStyle::continuous);
    ui::View content;
    if (art) {
        content = ui::Image(art, {.resizable = true, .interpolation = platform::ImageInterpolation::high}).scaledToFill();
    } else {
        // Without art the tile and symbol use the panel's text colour, faintly, so they suit the
        // same background as the words.
        content = ui::ZStack({
            ui::Rectangle().fill(inkOf(text, 0.08)),
            ui::Symbol("music.note").font(Font::system(0.3 * s, FontWeight::light)).foregroundColor(inkOf(text, 0.4)),
        });
    }
    // The clip comes after the square frame, to cut what a non-square image spills over, and
    // before the shadow, which it would otherwise cut away.
    ui::View framed = content.frame(s, s).clipShape(shape).overlay(shape.strokeBorder(Color(1, 1, 1, 0.08), 0.5));
    return flattened(framed.shadow(Color(0, 0, 0, 0.32), 0.06 * s, 0, 0.025 * s), 0.16 * s)
        .accessibility(ui::Accessibility{.hidden = true});
}

ui::View progress(const PlaybackSnapshot& snapshot, const PaletteColor& ink, const SplitLayout& layout) {
    // No track gives 0, which `times` treats as unknown: an empty bar and "Live".
    const double duration = snapshot.track ? snapshot.track->duration : 0;
    const platform::Date now = platform::currentClock()->now();
    // One tick a second while playing; otherwise they come an hour apart, so a still bar costs
    // almost no redraws.
    const double every = snapshot.isPlaying() ? 1 : 3600;
    return ui::TimelineView(ui::TimelineSchedule::periodic(now, every), [snapshot, ink, layout, duration](const ui::TimelineContext& context) {
        // The position is worked out afresh from the tick's date, so no count is kept between
        // ticks and a late tick still shows the right time.
        const double position = snapshot.positionAt(context.date);
        const SplitCoverPanel::Times t = SplitCoverPanel::times(position, duration);
        const double bar = layout.barHeight;
        // The reader supplies the real width, which the filled part needs: a fraction of 0.25 on a
        // 200 point track fills 50.
        ui::View track = ui::GeometryReader([t, ink, bar](const ui::GeometryProxy& proxy) {
            return ui::ZStack({ui::Capsule().fill(inkOf(ink, 0.22)).frame(proxy.size.width, bar),
                               ui::Capsule().fill(inkOf(ink, 0.9)).frame(t.fraction * proxy.size.width, bar)},
                              ui::Alignment::leading());
        });
        // Digits of equal width keep the times from shifting sideways as they change.
        const Font timeFont = Font::system(layout.timeSize, FontWeight::medium).withMonospacedDigits();
        return ui::VStack(0.5 * layout.timeSize,
                          {track.frame(ui::Frame{.height = bar, .maxWidth = platform::kInfinity}),
                           ui::HStack(platform::ui::VerticalAlignment::center, 0,
                                      {ui::Text(t.elapsed), ui::Spacer(8), ui::Text(t.remaining)})
                               .font(timeFont)
                               .foregroundColor(inkOf(ink, 0.6))})
            .accessibility(ui::Accessibility{.label = "Playback position",
                                             .value = t.accessibilityValue,
                                             .identifier = "split.progress",
                                             .children = ui::AccessibilityChildren::ignore});
    });
}

ui::View caption(const SplitCoverPanel& panel, const SplitLayout& layout) {
    // Fixed row heights of 1.25 times the font size keep the rows in place even when a text is
    // empty: a 24 point title takes 30 points.
    std::vector<ui::View> rows{
        ui::Text(panel.title)
            .font(Font::system(layout.titleSize, FontWeight::semibold))
            .foregroundColor(inkOf(panel.text))
            .frame(ui::Frame{.height = layout.titleSize * 1.25, .maxWidth = platform::kInfinity}),
        ui::Text(panel.artist)
            .font(Font::system(layout.artistSize, FontWeight::regular))
            .foregroundColor(inkOf(panel.text, 0.68))
            .frame(ui::Frame{.height = layout.artistSize * 1.25, .maxWidth = platform::kInfinity}),
    };
    if (panel.snapshot) {
        rows.push_back(progress(*panel.snapshot, panel.text, layout).padding(ui::Padding{.top = 0.8 * layout.titleSize}));
    }
    // Light text gets a dark shadow to stand out; for dark text the opacity is 0, so no shadow
    // shows.
    const double shade = panel.text.luminance() > 0.5 ? 0.28 : 0;
    ui::View stack = ui::VStack(platform::ui::HorizontalAlignment::center, 0, std::move(rows))
                         .lineLimit(1)
                         .truncation(platform::TruncationMode::tail)
                         .multilineTextAlignment(platform::TextAlignment::center)
                         .frame(ui::Frame{.maxWidth = platform::kInfinity})
                         .shadow(Color(0, 0, 0, shade), 6, 0, 1);
    // The pad of 14 leaves room for the shadow's radius of 6 and its drop of 1.
    return flattened(stack, 14);
}

}  // namespace

// Position 65 of duration 200 gives a fraction of 0.325, "1:05" elapsed, "-2:15" remaining and
// "1:05 of 3:20" for accessibility.
SplitCoverPanel::Times SplitCoverPanel::times(double position, double duration) {
    Times t;
    if (!std::isfinite(position)) position = 0;
    // NaN fails the first test and infinity the second, so the division below only meets a
    // positive, finite duration.
    const bool known = duration > 0 && std::isfinite(duration);
    t.fraction = known ? std::clamp(position / duration, 0.0, 1.0) : 0;
    t.elapsed = TimeFormat::clock(position);
    t.remaining = known ? "-" + TimeFormat::clock(duration - position) : "Live";
    t.accessibilityValue = t.elapsed + " of " + TimeFormat::clock(known ? duration : 0);
    return t;
}

ui::View SplitCoverPanel::body() const {
    // The closure may run after this panel is gone, so it captures a copy and not `this`.
    const SplitCoverPanel panel = *this;
    return ui::GeometryReader([panel](const ui::GeometryProxy& proxy) -> ui::View {
        const SplitLayout layout(proxy.size);
        if (!layout.showsCover) return ui::View();
        const platform::Rect cover = layout.coverRect, text = layout.captionRect;
        // The offsets count from the top left corner, so the stack and its frame must both align
        // there; centring would shift both parts.
        return ui::ZStack(
                   {coverView(panel.art, panel.text, cover.width()).offset(cover.minX(), cover.minY()),
                    caption(panel, layout)
                        .frame(ui::Frame{.width = text.width(), .height = text.height(), .alignment = ui::Alignment::top()})
                        .offset(text.minX(), text.minY())},
                   ui::Alignment::topLeading())
            .frame(ui::Frame{.width = proxy.size.width, .height = proxy.size.height, .alignment = ui::Alignment::topLeading()});
    });
}

PaletteColor LyricsStageController::panelText(const LockArt* art, const LyricsLook& look) {
    std::optional<CoverPalette> palette;
    // Without art the palette stays empty, and the colours are then worked out from the look's
    // settings alone.
    if (art) palette = CoverPalette(art->samples, art->clockSamples, 0.25);
    return LyricsColours(palette, look.backdrop, look.coverColours).text;
}

}  // namespace tolvin
