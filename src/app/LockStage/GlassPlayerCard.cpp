/*
 * Turns one playback reading and a scale into three stacked rows: cover with texts, seek bar,
 * transport buttons. Input flows the other way as PlayerCommand values passed to `send`, so the
 * views change only when they are built again with a new reading. LockGlass draws the sheet
 * separately from translucent fills and knows nothing of the card's contents; the caller puts one
 * behind the other. The seek bar alone renews itself between builds, on a timeline tied to the
 * song's seconds.
 */
#include "app/LockStage/GlassPlayerCard.h"

#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Media/SeekBarView.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

namespace {

// The same radius as flowCardShape in LockFlowView.cpp, which cuts the picture under the glass. If
// the two differed, the picture would show at the corners or fall short of them.
ui::Shape cardShape(double k) { return ui::RoundedRectangle(20 * k, platform::RoundedCornerStyle::continuous); }

// The cover button shrinks a little while held.
ui::ButtonStyle CoverPressStyle() {
    return ui::ButtonStyle{[](const ui::ButtonStyleConfiguration& c) {
        const bool pressed = c.isPressed;
        ui::View label = c.label;
        // A component of its own, so the ease keeps its state from press to release.
        return ui::Component(
            [label, pressed] { return label.scaleEffect(ui::animated(pressed ? 0.96 : 1.0, ui::Animation::easeOut(0.14))); });
    }};
}

// The frame and content shape make the space around the symbol clickable as well: a size of 21
// gives 44.1 x 33.6 points.
ui::View GlassTransportButton(const std::string& systemName, double size, Color colour, const std::string& label,
                              const std::string& identifier, std::function<void()> action) {
    return ui::Button(ui::Symbol(systemName)
                          .font(Font::system(size, FontWeight::semibold))
                          .foregroundColor(colour)
                          .frame(2.1 * size, 1.6 * size)
                          .contentShape(ui::Rectangle()),
                      std::move(action))
        .buttonStyle(PressableStyle())
        .accessibility(ui::Accessibility{.label = label, .identifier = identifier, .traits = ui::AccessibilityTrait::button});
}

// The seek bar, its labels redrawn on each whole second of song time and not between.
ui::View glassSeekBar(const std::optional<PlaybackSnapshot>& snapshot, const SeekBarLook& look, const SeekHandler& onSeek) {
    const platform::Date now = platform::currentClock()->now();
    const auto next = nextSeekBarTick(snapshot, now);
    // No coming tick means no label is waiting to change, so a single view without a timeline is
    // enough.
    if (!next) return SeekBarView(snapshot, look, onSeek, now);
    // Starting one period early keeps the beat and has an entry before the first tick: for a tick
    // at 100.4 the entries fall at 99.4, 100.4, 101.4 and so on.
    return ui::TimelineView(ui::TimelineSchedule::periodic(platform::Date{next->secondsSince1970 - 1}, 1.0),
                            [snapshot, look, onSeek](const ui::TimelineContext&) {
                                // The clock is read again at each tick; the `now` from above would
                                // freeze the labels at build time.
                                return SeekBarView(snapshot, look, onSeek, platform::currentClock()->now());
                            });
}

// The parts of the sheet that depend on the kind of glass: `sheen` and `shadow` are opacities, and
// the rim's gradient runs from `rimStart` to `rimEnd`.
struct GlassSpec {
    double sheen;
    platform::Gradient rim;
    ui::UnitPoint rimStart, rimEnd;
    double shadow;
};

// Under light text the sheen is weaker and the shadow stronger: liquid takes 0.08 and 0.18 instead
// of 0.12 and 0.10. Dark glass has one set for both.
GlassSpec glassSpec(const LockGlassLook& look) {
    const auto white = [](double a) { return Color(1, 1, 1, a); };
    switch (look.glass) {
    case LockCardGlass::liquid:
        return {look.lightText ? 0.08 : 0.12, platform::Gradient({{white(0.55), 0}, {white(0.08), 0.45}, {white(0.26), 1}}),
                ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing(), look.lightText ? 0.18 : 0.10};
    case LockCardGlass::frosted:
        return {look.lightText ? 0.10 : 0.16, platform::Gradient({{white(0.26), 0}, {white(0.08), 1}}), ui::UnitPoint::top(),
                ui::UnitPoint::bottom(), look.lightText ? 0.28 : 0.14};
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case LockCardGlass::dark: break;
    }
    return {0.06, platform::Gradient({{white(0.18), 0}, {white(0.04), 1}}), ui::UnitPoint::top(), ui::UnitPoint::bottom(), 0.34};
}

}  // namespace

GlassCardTexts glassCardTexts(const std::optional<PlaybackSnapshot>& snapshot) {
    if (!snapshot || !snapshot->track) return {"Nothing playing", "Play something in a music player"};
    const Track& t = *snapshot->track;
    // The album stands in for a missing artist: no title, no artist and the album "Live" give
    // "Untitled" over "Live". If the album is empty too, the second line stays empty.
    return {t.title.empty() ? "Untitled" : t.title, t.artist.empty() ? t.album : t.artist};
}

// With its padding the card comes to 138 x k in height: 14 + 50 + 24 + 36 + 14. coverRect in
// LockFlowView.cpp repeats the 14 and the 50 to find the thumbnail, so change them together.
ui::View GlassPlayerCard(GlassPlayerCardInput in) {
    const double k = in.k;
    const GlassCardTexts texts = glassCardTexts(in.snapshot);
    const bool playing = in.snapshot && in.snapshot->isPlaying();
    // Calling an empty std::function throws, so a missing handler becomes one that does nothing.
    auto send = in.send ? in.send : [](const PlayerCommand&) {};
    const auto thumbShape = ui::RoundedRectangle(9 * k, platform::RoundedCornerStyle::continuous);

    // Without a thumbnail the button keeps its square of 50 x k, so the texts do not shift.
    ui::View thumbnail = in.thumbnail ? in.thumbnail() : ui::View();
    ui::View cover = ui::Button(thumbnail.frame(50 * k, 50 * k).clipShape(thumbShape).contentShape(thumbShape),
                                in.onCover ? in.onCover : [] {})
                         .buttonStyle(CoverPressStyle())
                         .accessibility(ui::Accessibility{
                             .label = in.coverLabel, .identifier = "lock.card.cover", .traits = ui::AccessibilityTrait::button});
    // Takes the width the cover leaves, so a long title is cut to one line instead of widening the
    // card.
    ui::View lines = ui::VStack(ui::HorizontalAlignment::leading, 2 * k,
                                {
                                    ui::Text(texts.title)
                                        .font(Font::system(15 * k, FontWeight::semibold))
                                        .foregroundColor(in.text)
                                        .lineLimit(1)
                                        .accessibilityIdentifier("lock.card.title"),
                                    ui::Text(texts.subtitle)
                                        .font(Font::system(12.5 * k))
                                        .foregroundColor(in.text.opacity(0.62))
                                        .lineLimit(1)
                                        .accessibilityIdentifier("lock.card.subtitle"),
                                })
                         .frame(ui::Frame{.maxWidth = platform::kInfinity, .alignment = ui::Alignment::leading()});
    ui::View top = ui::HStack(ui::VerticalAlignment::center, 11 * k, {cover, lines}).frame(ui::Frame{.height = 50 * k});

    // The handlers hold their own copy of `send`, because they run long after `in` is gone.
    SeekHandler onSeek = [send](double p) { send(PlayerCommand::seek(p)); };
    ui::View seek = glassSeekBar(in.snapshot, SeekBarLook::glassCard(k, in.accent, in.text), onSeek)
                        .frame(ui::Frame{.height = 14 * k})
                        .padding(ui::Padding{.top = 10 * k});

    ui::View transport =
        ui::HStack(ui::VerticalAlignment::center, 20 * k,
                   {
                       GlassTransportButton("backward.fill", 15 * k, in.text, "Previous track", "lock.card.previous",
                                            [send] { send(PlayerCommand::previousTrack()); }),
                       GlassTransportButton(playing ? "pause.fill" : "play.fill", 21 * k, in.text, playing ? "Pause" : "Play",
                                            "lock.card.playPause", [send] { send(PlayerCommand::playPause()); }),
                       GlassTransportButton("forward.fill", 15 * k, in.text, "Next track", "lock.card.next",
                                            [send] { send(PlayerCommand::nextTrack()); }),
                   })
            .frame(ui::Frame{.height = 30 * k})
            .padding(ui::Padding{.top = 6 * k});

    return ui::VStack(ui::HorizontalAlignment::center, 0, {top, seek, transport}).padding(14 * k);
}

// Layers are painted bottom to top: milk, smoke, a sheen that fades out at the middle, the inner
// glow, and the rim last so that nothing dulls it.
ui::View LockGlass(double k, const LockGlassLook& look) {
    const auto shape = cardShape(k);
    const GlassSpec spec = glassSpec(look);
    std::vector<ui::View> layers{
        shape.fill(Color(1, 1, 1, look.veil.milk)),
        shape.fill(Color(0, 0, 0, look.veil.smoke)),
        shape.fill(ui::ShapeStyle::linearGradient(platform::Gradient({{Color(1, 1, 1, spec.sheen), 0}, {Color(1, 1, 1, 0), 1}}),
                                                  ui::UnitPoint::top(), ui::UnitPoint::center())),
    };
    // The blur spreads the border both ways and the clip removes the outer half, which leaves a
    // glow that runs inwards only.
    if (look.glass == LockCardGlass::liquid)
        layers.push_back(
            shape.strokeBorder(Color(1, 1, 1, look.lightText ? 0.1 : 0.18), 4 * k).blur(3 * k).clipShape(shape));
    // The rim is one point at every scale.
    layers.push_back(shape.strokeBorder(ui::ShapeStyle::linearGradient(spec.rim, spec.rimStart, spec.rimEnd), 1));
    return ui::ZStack(std::move(layers)).shadow(Color(0, 0, 0, spec.shadow), 24 * k, 0, 8 * k).accessibilityHidden();
}

// Symbol and text are combined into one accessibility element that reads just the text.
ui::View GlassHint(const std::string& text, double k, Color colour) {
    return ui::HStack(ui::VerticalAlignment::center, 5 * k,
                      {
                          ui::Symbol("cursorarrow.click").font(Font::system(11 * k, FontWeight::medium)),
                          ui::Text(text).font(Font::system(11.5 * k, FontWeight::medium)).lineLimit(1),
                      })
        .foregroundColor(colour.opacity(0.82))
        .accessibility(ui::Accessibility{.label = text, .identifier = "lock.hint", .children = ui::AccessibilityChildren::combine});
}

}  // namespace tolvin
