/*
 * Builds the seek bar as a component that keeps a drag fraction and a hover flag between builds.
 * Each build settles on one position, from the drag if there is one and otherwise from the
 * snapshot at `now`, and derives the fill, labels and accessibility values from it. Moving the
 * pointer only changes the drag state; releasing it calls the seek handler and then clears that
 * state. Accessibility steps go through seekAdjust instead, while nextSeekBarTick gives the host
 * the date for its next rebuild.
 */
#include "app/Media/SeekBarView.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/Clock.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::kInfinity;

SeekBarLook SeekBarLook::island(platform::Color tint) {
    SeekBarLook l;
    l.font = platform::Font::system(10, platform::FontWeight::medium);
    // Equal-width digits keep the time labels from shifting sideways as the seconds change.
    l.font.monospacedDigits = true;
    l.tint = tint;
    return l;
}

SeekBarLook SeekBarLook::glassCard(double k, platform::Color accent, platform::Color text) {
    SeekBarLook l;
    // Sizes scale with k: at k = 2 the bar is 6 points thick, 10 when active, inside a band 28
    // points high.
    l.barHeight = 3 * k;
    l.activeBarHeight = 5 * k;
    l.hitHeight = 14 * k;
    l.font = platform::Font::system(10.5 * k, platform::FontWeight::medium);
    l.font.monospacedDigits = true;
    l.tint = accent;
    l.groove = text.opacity(0.2);
    l.label = text.opacity(0.62);
    l.beside = true;
    l.spacing = 8 * k;
    l.labelWidth = 30 * k;
    return l;
}

namespace {

double positionAt(const std::optional<PlaybackSnapshot>& s, platform::Date at) { return s ? s->positionAt(at) : 0; }

// The drag location as a fraction of the band; a band of at most one point uses x itself.
double dragFractionOf(double x, double width) {
    // With a width of 200, x = 150 gives 0.75, and x = -20, dragged past the left end, is clamped
    // to 0.
    double f = width > 1 ? x / width : x;
    // Must come before the clamp, which would let a NaN through.
    if (!std::isfinite(f)) f = 0;
    return std::clamp(f, 0.0, 1.0);
}

// The band of width `w` and the look's hit height: the groove, the fill and, while active, the
// knob, left-aligned and centred vertically.
ui::View groove(double fraction, double w, const SeekBarLook& look, double activeness) {
    // Thickness follows the eased activeness: with heights 4 and 6, an activeness of 0.5 draws 5
    // points.
    const double thickness = look.barHeight + (look.activeBarHeight - look.barHeight) * activeness;
    // The extra 5 points are not scaled with the look, so an active height of 10 gives a knob of
    // 15.
    const double knob = look.activeBarHeight + 5;
    const ui::Alignment leading{ui::HorizontalAlignment::leading, ui::VerticalAlignment::center};
    std::vector<ui::View> layers{
        ui::Capsule(platform::RoundedCornerStyle::continuous).fill(look.groove).frame(ui::Frame{.width = w, .height = thickness}),
        ui::Capsule(platform::RoundedCornerStyle::continuous)
            .fill(look.tint)
            .frame(ui::Frame{.width = std::max(fraction * w, 0.0), .height = thickness}),
    };
    // The knob comes last so that it lies over the fill. Leading alignment puts its left edge at
    // 0, so half its size is taken off to centre it on the fill's end: fraction 0.5 of 200 with a
    // knob of 11 gives an offset of 94.5.
    if (activeness > 0)
        layers.push_back(ui::Circle()
                             .fill(look.tint)
                             .frame(knob, knob)
                             .offset(fraction * w - knob / 2, 0)
                             .opacity(activeness)
                             .accessibilityIdentifier("seekbar.knob"));
    // The height stays at the hit height whatever the thickness, so thickening the bar does not
    // move the layout around it.
    return ui::ZStack(std::move(layers), leading).frame(ui::Frame{.width = w, .height = look.hitHeight, .alignment = leading});
}

}  // namespace

ui::View SeekBarView(const std::optional<PlaybackSnapshot>& snapshot, const SeekBarLook& look, SeekHandler onSeek,
                     platform::Date now) {
    // Captures copies, because the parameters are references that the component's closure must not
    // depend on later.
    return ui::Component([snapshot, look, onSeek, now] {
    // The bar's own state: the fraction under a drag, the pointer over the band.
    auto dragState = ui::state<std::optional<double>>(std::nullopt);
    auto hovered = ui::state<bool>(false);
    const SeekBar bar(snapshot);
    const auto drag = dragState.get();
    // A drag overrides `now`, so the labels show where a release would land while the song plays
    // on.
    const double position = drag ? bar.position(*drag) : positionAt(snapshot, now);
    const double fraction = drag ? *drag : (snapshot ? bar.fraction(position) : 0);
    const std::string elapsed = snapshot ? bar.elapsedText(position) : "";
    const std::string remaining = snapshot ? bar.remainingText(position) : "";

    const bool canSeek = bar.canSeek;
    // Requiring canSeek here also hides the knob if the song stops being seekable during a hover
    // or drag.
    const bool active = canSeek && (hovered.get() || drag.has_value());
    const double activeness = std::clamp(ui::animated(active ? 1.0 : 0.0, ui::Animation::easeOut(0.12)), 0.0, 1.0);
    // The band measures its own width for the drag fraction.
    auto grooveView = ui::GeometryReader([=](const ui::GeometryProxy& g) {
                          const double width = g.size.width;
                          return groove(fraction, width, look, activeness)
                              .contentShape(ui::Rectangle())
                              .onHover(hovered.setter())
                              .gesture(ui::DragGesture{
                                  .minimumDistance = 0,
                                  .onChanged = [dragState, width](const ui::DragValue& v) {
                                      dragState.set(dragFractionOf(v.location.x, width));
                                  },
                                  .onEnded =
                                      [dragState, width, bar, onSeek](const ui::DragValue& v) {
                                          // The bar current at release decides the duration.
                                          double target = bar.position(dragFractionOf(v.location.x, width));
                                          // The finite check matters because clamp passes a NaN
                                          // on. The inner max keeps the upper bound from falling
                                          // below 0 for a track shorter than the end guard, since
                                          // clamp needs its bounds in order.
                                          if (bar.canSeek && std::isfinite(target) && onSeek)
                                              onSeek(std::clamp(target, 0.0, std::max(bar.duration - SeekBar::endGuard, 0.0)));
                                          // Cleared even when no seek was sent, otherwise the bar
                                          // would stay stuck at the dragged place.
                                          dragState.set(std::nullopt);
                                      }})
                              .allowsHitTesting(canSeek)
                              .accessibilityIdentifier("seekbar.groove");
                      }).frame(ui::Frame{.maxWidth = kInfinity, .minHeight = look.hitHeight, .maxHeight = look.hitHeight});

    auto label = [&](const std::string& text) { return ui::Text(text).font(look.font).lineLimit(1); };
    ui::View content;
    if (look.beside) {
        // Fixed label widths keep the groove's width steady as the time texts change length.
        content = ui::HStack(ui::VerticalAlignment::center, look.spacing,
                             {
                                 label(elapsed).frame(ui::Frame{.width = look.labelWidth, .alignment = ui::Alignment::leading()}),
                                 grooveView,
                                 label(remaining).frame(ui::Frame{.width = look.labelWidth, .alignment = ui::Alignment::trailing()}),
                             })
                      .foregroundColor(look.label);
    } else {
        content = ui::VStack(ui::HorizontalAlignment::center, look.spacing,
                             {
                                 grooveView,
                                 ui::HStack({label(elapsed), ui::Spacer(8), label(remaining)}).foregroundColor(look.label),
                             });
    }
    // Tools read whole seconds of the track, so playback changes the number once a second.
    const double length = snapshot && bar.duration > 0 && std::isfinite(bar.duration) ? bar.duration : 0;
    // Position 83.7 reads as 83. With no known length the position is its own upper bound, and the
    // inner max keeps that bound at 0 or above for a negative position.
    const double seconds = std::isfinite(position) ? std::floor(std::clamp(position, 0.0, length > 0 ? length : std::max(position, 0.0))) : 0;
    // A tool's increment or decrement moves ten seconds from where the song is when it asks.
    std::shared_ptr<ui::AccessibilityActions> adjust;
    // Without seeking, `adjust` stays null, matching the missing adjustable trait and step below.
    if (canSeek) {
        adjust = std::make_shared<ui::AccessibilityActions>();
        // Reads the clock when the action runs; the captured `now` belongs to the build and may be
        // long past.
        adjust->increment = [bar, snapshot, onSeek] { seekAdjust(bar, snapshot, onSeek, true, platform::currentClock()->now()); };
        adjust->decrement = [bar, snapshot, onSeek] { seekAdjust(bar, snapshot, onSeek, false, platform::currentClock()->now()); };
    }
    // Tools see one element with the children ignored. When the length is unknown, the maximum
    // falls back to the current seconds, so the value does not exceed it.
    return content.accessibility({.label = "Playback position",
                                  .value = snapshot ? bar.accessibilityValue(position) : "",
                                  .identifier = "seekbar",
                                  .traits = canSeek ? ui::AccessibilityTrait::adjustable : ui::AccessibilityTrait::none,
                                  .children = ui::AccessibilityChildren::ignore,
                                  .minValue = 0.0,
                                  .maxValue = length > 0 ? std::optional<double>(length) : std::optional<double>(seconds),
                                  .currentValue = seconds,
                                  .actions = adjust,
                                  .step = canSeek ? std::optional<double>(SeekBar::step) : std::nullopt});
    });
}

std::optional<platform::Date> nextSeekBarTick(const std::optional<PlaybackSnapshot>& snapshot, platform::Date now) {
    if (!snapshot || !snapshot->isPlaying()) return std::nullopt;
    platform::Date start = SeekBar::tickStart(*snapshot);
    double elapsed = now.timeIntervalSince(start);
    if (!std::isfinite(elapsed)) return std::nullopt;
    // Floor plus one lands strictly after `now`: 83.4 seconds elapsed gives 84, and exactly 83
    // also gives 84, so a tick does not ask for its own moment again.
    double next = std::floor(elapsed) + 1;
    return platform::Date{start.secondsSince1970 + next};
}

void seekAdjust(const SeekBar& bar, const std::optional<PlaybackSnapshot>& snapshot, const SeekHandler& onSeek,
                bool forward, platform::Date now) {
    // An empty handler must be caught here, since calling an empty std::function throws.
    if (!bar.canSeek || !onSeek) return;
    // The step starts from the snapshot's position at `now`, not from a drag in progress, and
    // nothing is sent when stepped yields no target.
    if (auto target = bar.stepped(positionAt(snapshot, now), forward)) onSeek(*target);
}

}  // namespace tolvin
