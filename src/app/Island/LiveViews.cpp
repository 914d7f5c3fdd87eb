/*
 * Draws what stands beside the notch: cover and dancing bars for a playing song, or symbol, number
 * and meter for a level change. Both rows leave a gap as wide as the notch between two equal
 * sides, which keeps the gap centred. The bars are computed from elapsed time on each drawn frame,
 * with the start time and the last drawn heights shared between the drawing code and the test that
 * skips needless frames.
 */
#include "app/Island/LiveViews.h"

#include <algorithm>
#include <cmath>

#include "app/Island/PeekViews.h"
#include "core/Island/IslandLook.h"
#include "core/Island/IslandText.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

ui::View ArtworkView(platform::ImageRef image, std::optional<std::string> trackID, double size, double cornerRadius) {
    // Written as a negation so that NaN becomes 0 too, along with negative sizes.
    if (!(size > 0)) size = 0;
    return ui::Component([image, trackID, size, cornerRadius] {
               auto fade = ui::state(std::make_shared<ui::Transitioned<std::string>>());
               // The key decides when a crossfade happens. A cover arriving late turns "none|42"
               // into "image|42" and fades in; a different image for the same track leaves the key
               // alone and is swapped without a fade.
               const std::string key = (image ? "image|" : "none|") + trackID.value_or("");
               ui::View content =
                   image ? ui::Image(image, {.resizable = true}).scaledToFill().frame(size, size).clipped()
                                .accessibilityIdentifier("island.cover")
                         : ui::ZStack({ui::Rectangle().fill(Color::white().opacity(0.08)),
                                       ui::Symbol("music.note")
                                           .font(Font::system(size * 0.38, FontWeight::medium))
                                           .foregroundColor(Color::white().opacity(0.35))})
                               .accessibilityIdentifier("island.coverPlaceholder");
               return fade.get()
                   ->view(key, content.frame(size, size), ui::Transition::opacity(), ui::Animation::easeInOut(0.25))
                   .frame(size, size)
                   .clipShape(ui::RoundedRectangle(cornerRadius, platform::RoundedCornerStyle::continuous));
           })
        .frame(size, size);
}

namespace {
ui::Animation musicBarAnimation(const MusicBar& bar) {
    // The repeat reverses, so a bar takes `duration` to go from one height to the other and as
    // long again to come back, without a jump.
    return ui::Animation::easeInOut(bar.duration).repeatForever(true);
}
}  // namespace

namespace {
// How tall each bar stands `elapsed` seconds into the bounce, as a share of its full height.
double musicBarScale(const MusicBar& bar, double elapsed) {
    // Progress 0 gives `from` and 1 gives `to`; a bar going from 0.3 to 0.9 stands at 0.6 when
    // progress is 0.5.
    return bar.from + (bar.to - bar.from) * musicBarAnimation(bar).progress(elapsed);
}

// Whether bars drawn at heights `now` (shares of full height) would look different from bars
// drawn at `shown`, at `scale` device pixels a point.
bool musicBarsMovedVisibly(const double (&shown)[4], const double (&now)[4], double scale) {
    // Differences are turned from shares into device pixels before comparing. If bars were 12
    // points tall at scale 2, a change of 0.05 would be 1.2 pixels. One bar past the threshold is
    // enough. The arrays hold four heights, so musicBars must not grow beyond four entries without
    // them.
    for (std::size_t i = 0; i < std::size(musicBars); ++i)
        if (std::fabs(now[i] - shown[i]) * musicBarsHeight * scale >= musicBarsVisibleStep) return true;
    return false;
}
}  // namespace

ui::View MusicBars(Color tint) {
    return ui::Component([tint] {
               const bool still = buildReducesMotion();
               // When the bounce began (its first frame draws every bar at `from`); Reduce Motion
               // on and off again starts it over. A tint change keeps it going.
               auto began = ui::state(std::make_shared<std::optional<double>>());
               // Resetting the value inside the shared state, not the pointer, makes the next
               // moving frame start at zero again.
               if (still) began.get()->reset();
               std::shared_ptr<std::optional<double>> origin = began.get();
               // What the last frame drew: the bars' heights and the device's pixels a point.
               struct Shown {
                   double heights[4] = {};
                   double scale = 0;
               };
               // Kept in state so that a rebuild, for a new tint for instance, doesn't forget what
               // is on screen.
               auto shownState = ui::state(std::make_shared<Shown>());
               std::shared_ptr<Shown> shown = shownState.get();
               auto now = ui::currentTimeSource();
               // The first call fixes the origin, whether it comes from drawing or from the frame
               // test: called first at 100.0 it returns 0, and at 100.25 it returns 0.25.
               auto elapsedAt = [origin](double t) {
                   if (!*origin) *origin = t;
                   return t - **origin;
               };
               // Each frame draws the four bars from the time alone: no body, no layout, and
               // only the bars' square is repainted and sent.
               ui::View bars = ui::Canvas([tint, still, shown, now, elapsedAt](platform::Canvas& c, platform::Size) {
                                   // Under Reduce Motion the clock isn't consulted, so the origin
                                   // stays unset.
                                   const double elapsed = still ? 0 : elapsedAt(now());
                                   const double cy = musicBarsHeight / 2;
                                   for (std::size_t i = 0; i < std::size(musicBars); ++i) {
                                       const auto& bar = musicBars[i];
                                       // At rest each bar stands midway between its two heights,
                                       // so the group keeps its uneven outline.
                                       const double scale = still ? (bar.from + bar.to) / 2 : musicBarScale(bar, elapsed);
                                       shown->heights[i] = scale;
                                       const double x = double(i) * (musicBarWidth + musicBarSpacing);
                                       const double cx = x + musicBarWidth / 2;
                                       c.save();
                                       // Moves the bar's centre to the origin, scales it
                                       // vertically and moves it back, so it grows and shrinks
                                       // evenly up and down. With a height of 12 and a scale of
                                       // 0.5 it covers 3 to 9. Scaling without the two
                                       // translations would pin it to the top edge.
                                       c.concat(platform::AffineTransform::translation(-cx, -cy)
                                                    .concatenating(platform::AffineTransform::scaling(1, scale))
                                                    .concatenating(platform::AffineTransform::translation(cx, cy)));
                                       c.fill(ui::RoundedRectangle(1.5).path({x, 0, musicBarWidth, musicBarsHeight}), tint);
                                       c.restore();
                                   }
                                   // Recorded along with the heights as the baseline for the frame
                                   // test; a scale above zero also marks that a frame has been
                                   // drawn.
                                   shown->scale = c.scale();
                               }).frame(musicBarsWidth, musicBarsHeight);
               // Returns before drawnEachFrame() is attached, so resting bars ask for no frames.
               if (still) return bars;
               // A bar moves less than a point in a thirtieth of a second: more frames would
               // show nothing new. Of those, a frame in which no bar grew or shrank by a visible
               // step since the last one drawn is left out.
               return bars.drawnEachFrame(musicBarsFrameRate, [shown, now, elapsedAt] {
                   // Nothing has been drawn yet, so there is nothing to compare with and the frame
                   // must go ahead.
                   if (!(shown->scale > 0)) return true;
                   const double elapsed = elapsedAt(now());
                   double heights[4];
                   for (std::size_t i = 0; i < std::size(musicBars); ++i) heights[i] = musicBarScale(musicBars[i], elapsed);
                   // Compares with the last drawn frame, not the last one considered, so slow
                   // changes near a turning point add up until they show.
                   return musicBarsMovedVisibly(shown->heights, heights, shown->scale);
               });
           })
        .accessibility({.identifier = "island.musicBars", .hidden = true});
}

ui::View LiveActivityView(std::shared_ptr<NowPlayingService> nowPlaying, const NotchSpec& notch) {
    // Copied out as numbers because the component's closure may outlive the notch reference.
    const double w = notch.size.width, h = notch.size.height;
    return ui::Component([nowPlaying, w, h] {
        const auto& current = nowPlaying->current();
        // Points into the service's current song, so it is used only within this build; a song
        // without a track gives the label "Playing" and a cover view with no id.
        const Track* track = current && current->track ? &*current->track : nullptr;
        std::string label = "Playing";
        if (track) label += " " + islandPlainText(track->title) + " by " + islandPlainText(track->artist);
        const Color tint = ui::animated(nowPlaying->tint(), nowPlaying->tintAnimation());
        // Both sides are h + 8 wide: with h = 32 and w = 200 the row is 40 + 200 + 40 = 280. The
        // cover is then 18 square, and it never goes below 16, however low the notch.
        return ui::HStack(ui::VerticalAlignment::center, 0,
                          {
                              ArtworkView(nowPlaying->artwork(), track ? std::optional(track->id) : std::nullopt,
                                          std::max(h - 14, 16.0), 6)
                                  .frame(ui::Frame{.width = h + 8}),
                              ui::Spacer(0).frame(ui::Frame{.width = w}),
                              MusicBars(tint).frame(ui::Frame{.width = h + 8}),
                          })
            .frame(ui::Frame{.height = h})
            .accessibility(
                {.label = label, .identifier = "island.live", .children = ui::AccessibilityChildren::ignore});
    });
}

// Brightness has one symbol at all levels. For volume, a level of zero gets the same crossed-out
// speaker as mute.
std::string hudSymbol(const HUDEvent& event) {
    if (event.kind == HUDKind::brightness) return "sun.max.fill";
    return !event.isMuted && event.level > 0 ? "speaker.wave.3.fill" : "speaker.slash.fill";
}

// Mute wins over the stored level, matching the empty meter in HUDView().
int hudPercent(const HUDEvent& event) { return event.isMuted ? 0 : LevelSteps::percent(event.level); }

ui::View HUDView(const HUDEvent& event, const NotchSpec& notch) {
    const double w = notch.size.width, h = notch.size.height;
    // Muted at level 0.6, the meter is empty and the number reads 0, while the accessibility value
    // says "Muted" so that it can be told from a volume turned down to zero.
    const double shownLevel = event.isMuted ? 0 : event.level;
    const std::string value = event.isMuted ? "Muted" : std::to_string(LevelSteps::percent(event.level)) + " percent";
    // The children are hidden from accessibility, so label and value on the row as a whole must
    // say everything the symbol, number and meter show.
    return ui::HStack(
               ui::VerticalAlignment::center, 0,
               {
                   ui::HStack(ui::VerticalAlignment::center, 5,
                              {
                                  ui::Symbol(hudSymbol(event))
                                      .font(Font::system(13, FontWeight::semibold))
                                      .foregroundColor(Color::white())
                                      .contentTransition(ui::ContentTransition::symbolReplace())
                                      .frame(ui::Frame{.width = 20})
                                      .accessibilityIdentifier("hud.symbol"),
                                  ui::Text(std::to_string(hudPercent(event)))
                                      .font(Font::system(10, FontWeight::semibold).withMonospacedDigits())
                                      .foregroundColor(Color::white().opacity(0.7))
                                      .contentTransition(ui::ContentTransition::numericText())
                                      .frame(ui::Frame{.width = 24, .alignment = ui::Alignment::leading()}),
                              })
                       .frame(ui::Frame{.width = IslandLayout::hudEarWidth}),
                   ui::Spacer(0).frame(ui::Frame{.width = w}),
                   SegmentedLevel(shownLevel).frame(56, 6).frame(ui::Frame{.width = IslandLayout::hudEarWidth}),
               })
        .frame(ui::Frame{.height = h})
        .accessibility({.label = event.kind == HUDKind::brightness ? "Brightness" : "Volume",
                        .value = value,
                        .identifier = "island.hud",
                        .children = ui::AccessibilityChildren::ignore});
}

}  // namespace tolvin
