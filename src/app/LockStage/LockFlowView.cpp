/*
 * Shows the player for the model's current step and carries it from one step to the next. On each
 * build flowBody works out a target Placement from the layout, compares it with the StepMotion
 * kept from earlier builds, and draws a mix of old and new places. Taps only call the model; the
 * step they lead to comes back with a later build. With a motion that moves no geometry the places
 * jump and two whole groups fade across instead. The functions in LockFlowGeometry keep no state,
 * so the same input gives the same places and curves.
 */
#include "app/LockStage/LockFlowView.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "app/Lock/HeldCover.h"
#include "app/LockStage/GlassPlayerCard.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;

namespace LockFlowGeometry {

// Cover and lyrics share the big place. In the card step the cover goes to its own slot if the
// layout has one, otherwise onto the card's thumbnail: a card at (100, 600) with scale 1.2 gives
// (116.8, 616.8) and a side of 60.
Rect coverRect(const LockFlowLayout& flow, LockFlowStep step) {
    if (step != LockFlowStep::card) return flow.bigCover;
    if (flow.smallCover) return *flow.smallCover;
    const double k = flow.scale;
    return Rect{flow.card.origin.x + 14 * k, flow.card.origin.y + 14 * k, 50 * k, 50 * k};
}

// Ends the content area where the password zone begins, so a click there does not count as going
// back. Content from 100 to 800 with a password zone from 650 leaves a height of 550; a zone
// starting above the content leaves none.
Rect backZone(const LockLayout& layout) {
    Rect zone = layout.content;
    if (zone.intersects(layout.passwordZone)) {
        const double h = layout.passwordZone.minY() - zone.minY();
        zone.size.height = h > 0 ? h : 0;  // also when it is not a number
    }
    return zone;
}

// How much the stage darkens each background, as assumed by the glass calculations. These numbers
// are not read from CoverBackdrop.cpp, so a change there does not reach them.
double stageScrim(LockBackground background) {
    switch (background) {
    case LockBackground::sharp: return 0.55;
    case LockBackground::blurred: return 0.25;
    case LockBackground::aura: return 0.55;
    case LockBackground::living: return 0.30;
    }
    return 0.55;
}

double Curve::at(double fraction) const {
    // Written as a negation so that a fraction that is not a number also gives 0.
    if (!(fraction > 0)) return 0;
    if (fraction >= 1) return 1;
    return ui::cubicBezierTiming(x1, y1, x2, y2, fraction);
}

// None means jump: for a zero, negative or endless duration. Otherwise a motion without geometry
// gets the plain ease in and out, one with blur a steeper symmetric curve, and the rest one that
// covers most of the way early.
std::optional<Curve> curve(const LockFlowMotion& motion) {
    if (!(motion.duration > 0) || !std::isfinite(motion.duration)) return std::nullopt;
    if (!motion.movesGeometry) return Curve{0.42, 0, 0.58, 1, motion.duration};
    if (motion.blur > 0) return Curve{0.65, 0, 0.35, 1, motion.duration};
    return Curve{0.32, 0.72, 0, 1, motion.duration};
}

bool crossFades(const LockFlowMotion& motion) { return motion.duration > 0 && !motion.movesGeometry; }

}  // namespace LockFlowGeometry

// The text colour and what the glass lies on must come from the same source. Over the blurred
// background both come from the shades and no dimming is added; otherwise they come from the
// palette and the cover's art, neutral without art, with the stage's scrim taken into account.
LockGlassLook lockFlowGlassLook(LockStageModel& model, const CoverPalette& palette) {
    const LockCardGlass glass = model.settings.cardGlass();
    const LockBackground background = model.background();
    const auto shades = model.shades();
    if (!shades || background != LockBackground::blurred) {
        const auto art = model.cover->art();
        return LockCardGlasses::look(glass, palette.text, art ? art->cardBackdrop : LockGlassBackdrop::neutral,
                                     LockCardGlasses::dim(glass, background, LockFlowGeometry::stageScrim(background)));
    }
    return LockCardGlasses::look(glass, shades->card.colour, shades->cardBackdrop, 0);
}

namespace {

// These names serve as keys for the cross-fade, so two steps must not share one: with equal keys
// the fade would not see a change.
std::string stepName(LockFlowStep step) {
    switch (step) {
    case LockFlowStep::card: return "card";
    case LockFlowStep::cover: return "cover";
    case LockFlowStep::lyrics: return "lyrics";
    }
    return "card";
}

ui::Shape flowCardShape(double k) { return ui::RoundedRectangle(20 * k, platform::RoundedCornerStyle::continuous); }

// Fits the view to the rectangle and scales it about a point of the screen.
ui::View placed(const ui::View& view, const Rect& rect, double scale, Point about) {
    // A negative size, or one that is not a number, becomes 0.
    const double w = rect.size.width > 0 ? rect.size.width : 0;
    const double h = rect.size.height > 0 ? rect.size.height : 0;
    // The point expressed in the view's own units, which may lie far outside 0 to 1. For a point
    // at (700, 450) and a 400 x 138 card at (500, 700) it is (0.5, -1.81); at scale 1.3 the card's
    // top then moves from 250 to 325 points below the point. Sharing one point makes cover, card
    // and hint grow as a single object.
    const ui::UnitPoint anchor{w > 0 ? (about.x - rect.minX()) / w : 0.5, h > 0 ? (about.y - rect.minY()) / h : 0.5};
    ui::View v = view.frame(w, h);
    if (scale != 1) v = v.scaleEffect(scale, anchor);
    // The padding comes after the scaling, because the anchor is measured on the bare rectangle
    // and not on the padded view.
    return v.padding(ui::Padding{.top = rect.minY(), .leading = rect.minX()});
}

// Leaves the blur out when it would not show, so a player at rest needs no blur pass.
ui::View blurred(const ui::View& v, double radius) { return radius > 0.01 ? v.blur(radius) : v; }

// The stage background lined up with the same picture filling the screen behind the card.
ui::View behind(const platform::ImageRef& image, const Rect& card, platform::Size screen, double lens) {
    // The picture keeps the screen's size and is shifted so the card's part falls inside the
    // card's frame. With the card's middle at 700 on a 900-point screen it moves up by 250. What
    // sticks out is cut by the caller's clip.
    ui::View v = ui::Image(image, {.resizable = true}).scaledToFill().frame(screen.width, screen.height);
    if (lens != 1) v = v.scaleEffect(lens);
    return v.offset(screen.width / 2 - card.midX(), screen.height / 2 - card.midY()).frame(card.size.width, card.size.height);
}

// Only the sharp background gets a picture of its own under the glass. Over the others the sheet's
// translucent layers lie directly on the stage.
ui::View cardGlass(LockStageModel& model, const Rect& card, platform::Size screen, double k, const LockGlassLook& look) {
    const auto shape = flowCardShape(k);
    std::vector<ui::View> layers;
    const auto art = model.cover->art();
    const LockBackground background = model.background();
    if (art && art->sharp && background == LockBackground::sharp) {
        const LockCardGlass glass = model.settings.cardGlass();
        if (glass == LockCardGlass::liquid) {
            // The rim magnifies more than the middle, as a thick lens would.
            const ui::View rim = shape.strokeBorder(Color::white(), 10 * k).blur(5 * k);
            const double dim = LockCardGlasses::dim(glass, background, LockFlowGeometry::stageScrim(background));
            layers.push_back(ui::ZStack({
                                            behind(art->sharp, card, screen, 1.04),
                                            behind(art->sharp, card, screen, 1.16).mask(rim),
                                            ui::ColorView(Color(0, 0, 0, dim)),
                                        })
                                 .frame(card.size.width, card.size.height)
                                 .clipShape(shape));
        } else if (art->blurred) {
            layers.push_back(behind(art->blurred, card, screen, 1).clipShape(shape));
        }
    }
    layers.push_back(LockGlass(k, look));
    return ui::ZStack(std::move(layers)).frame(card.size.width, card.size.height);
}

// Everything that moves in a step change, held in one value: comparing two tells whether the
// target changed, and mixing two gives a frame in between.
struct Placement {
    Rect cover, card, hint;
    double scale = 1, blur = 0, groupOpacity = 1, coverOpacity = 1, vinylOpacity = 0;
    bool operator==(const Placement&) const = default;
};

double mix(double a, double b, double t) { return a + (b - a) * t; }
Rect mix(const Rect& a, const Rect& b, double t) {
    return {mix(a.minX(), b.minX(), t), mix(a.minY(), b.minY(), t), mix(a.size.width, b.size.width, t),
            mix(a.size.height, b.size.height, t)};
}
// Fields are filled by position, so a new one in Placement needs its line here in the same order;
// left out, it would sit at its default during moves.
Placement mix(const Placement& a, const Placement& b, double t) {
    return {mix(a.cover, b.cover, t),
            mix(a.card, b.card, t),
            mix(a.hint, b.hint, t),
            mix(a.scale, b.scale, t),
            mix(a.blur, b.blur, t),
            mix(a.groupOpacity, b.groupOpacity, t),
            mix(a.coverOpacity, b.coverOpacity, t),
            mix(a.vinylOpacity, b.vinylOpacity, t)};
}

// Where the player was and is going: a step change moves everything together from what is on
// screen to the new step's places, its share of the way read off the step's curve. One linear
// value drives it, so the host draws frames only while a change runs.
struct StepMotion {
    // `shown` is the placement last drawn. `serial` goes up by one for each new target, and its
    // animated copy trailing behind it tells how far the move has come.
    bool started = false;
    LockFlowStep step = LockFlowStep::card;
    Placement from, to, shown;
    LockFlowGeometry::Curve curve;
    bool moving = false;
    double serial = 0;
};

// The large cover as a button, with the record over it in the vinyl style. Both fill the same
// rectangle and differ only in opacity.
ui::View coverObject(const std::shared_ptr<LockStageModel>& model, const LockFlowLayout& flow, LockFlowStep step,
                     const Placement& p) {
    const double w = p.cover.size.width;
    const bool hasSlot = flow.smallCover.has_value();
    const bool vinyl = model->settings.cardStyle() == LockCardStyle::vinyl && hasSlot;
    // The share of the width handed to HeldCoverArt, with 6 as the least: a 400-point cover in the
    // cover step gives 14, a 50-point one in the card step gives 4 and so 6.
    const double f = step == LockFlowStep::card ? 0.08 : 0.035;
    std::string label = "Album cover, click to enlarge it";
    if (step != LockFlowStep::card)
        label = model->lyricsAvailable() ? "Album cover, click for the lyrics" : "Album cover, click to shrink it";
    std::vector<ui::View> layers{
        ui::Button(HeldCoverArt(*model->cover, std::max(w * f, 6.0)), ui::weakAction(model, &LockStageModel::tapCover))
            .buttonStyle(ui::ButtonStyle::plain())
            .shadow(Color(0, 0, 0, 0.4), w * 0.08, 0, w * 0.03)
            .opacity(p.coverOpacity)
            .accessibility(ui::Accessibility{
                .label = label, .identifier = "lock.flow.cover", .traits = ui::AccessibilityTrait::button}),
    };
    // The record takes clicks only in the card step. In the others it is fading out above the
    // cover and would catch the cover's clicks.
    if (vinyl)
        layers.push_back(VinylView(model, w).opacity(p.vinylOpacity).allowsHitTesting(step == LockFlowStep::card));
    // Without a slot of its own the cover is invisible in the card step and the card's thumbnail
    // does its work, so this copy must not react.
    const bool clickable = step != LockFlowStep::card || hasSlot;
    return ui::ZStack(std::move(layers)).allowsHitTesting(clickable);
}

ui::View flowBody(const std::shared_ptr<LockStageModel>& model, const LockLayout& layout, const CoverPalette& palette,
                  bool reduceMotion) {
    const LockFlowLayout flow(layout.content, layout.screen.width);
    const double k = flow.scale;
    const LockFlowStep step = model->step();
    const LockFlowMotion motion = model->motion();
    const bool lyrics = step == LockFlowStep::lyrics;
    const bool crossFade = LockFlowGeometry::crossFades(motion);
    // A cross-fade swaps whole groups, so the values jump; otherwise they move on the step's curve.
    const auto curve = crossFade ? std::nullopt : LockFlowGeometry::curve(motion);
    // The point for the scaling in all three `placed` calls.
    const Point about = flow.bigCover.center();

    Placement target;
    target.cover = LockFlowGeometry::coverRect(flow, step);
    target.card = flow.cardFor(step);
    target.hint = flow.hintFor(step);
    // For the lyrics the player grows and blurs while it fades away; with reduced motion only the
    // opacity changes.
    target.scale = lyrics && !reduceMotion ? 1.3 : 1.0;
    target.blur = lyrics && !reduceMotion ? 28.0 : 0.0;
    target.groupOpacity = lyrics ? 0 : 1;
    const bool vinylStyle = model->settings.cardStyle() == LockCardStyle::vinyl;
    // In the card step this cover shows only in a slot of its own and not in the vinyl style,
    // where the record replaces it. With no slot the thumbnail is there already, and a second
    // cover would lie on the same spot.
    target.coverOpacity = step != LockFlowStep::card ? 1 : (flow.smallCover && !vinylStyle ? 1 : 0);
    target.vinylOpacity = step == LockFlowStep::card ? 1 : 0;

    // The same object comes back on each build, which is what lets a build know the places of the
    // one before.
    const auto memo = ui::state(std::make_shared<StepMotion>()).get();
    // The first build starts at its target, so the player does not fly in from empty rectangles.
    if (!memo->started) {
        memo->started = true;
        memo->step = step;
        memo->from = memo->to = memo->shown = target;
    } else if (!(target == memo->to) || step != memo->step) {
        // Only a step change animates; a new layout or style takes its places at once.
        const bool animates = curve && step != memo->step;
        // Starts from what was last drawn and not from the old target, so a tap in the middle of a
        // move does not make the player leap.
        memo->from = animates ? memo->shown : target;
        memo->to = target;
        memo->step = step;
        memo->moving = animates;
        if (animates) memo->curve = *curve;
        memo->serial += 1;
    }
    const double driven = ui::animated(memo->serial, memo->moving ? std::optional<ui::Animation>(ui::Animation::linear(memo->curve.duration))
                                                                  : std::nullopt);
    // When serial goes from 4 to 5 and the driven value has reached 4.25, the fraction is 1 - 0.75
    // = 0.25. The clamp holds it between 0 and 1.
    const double fraction = std::clamp(1 - (memo->serial - driven), 0.0, 1.0);
    const Placement p = memo->moving ? mix(memo->from, memo->to, memo->curve.at(fraction)) : memo->to;
    // Stored on each build, because the next step change may come at any frame of this one.
    memo->shown = p;
    auto groups = ui::state(std::make_shared<ui::Transitioned<std::string>>());
    auto hints = ui::state(std::make_shared<ui::Transitioned<std::string>>());

    const LockGlassLook look = lockFlowGlassLook(*model, palette);
    const auto shades = model->shades();
    const PaletteColor hintColour = shades ? shades->hint.colour : palette.text;
    const PaletteColor accent = palette.accent.mixed(PaletteColor::white, 0.3);
    const bool available = model->lyricsAvailable();
    // The group is fading out in the lyrics step; asking for the cover's hint keeps the words from
    // being chosen for a step that shows no player.
    const LockFlowStep hintStep = lyrics ? LockFlowStep::cover : step;
    const std::string hintText(LockFlow::hint(hintStep, available).value_or(""));
    std::string coverLabel = "Album cover, click to enlarge it";
    if (step != LockFlowStep::card)
        coverLabel = available ? "Album cover, click for the lyrics" : "Album cover, click to shrink it";

    ui::View card = GlassPlayerCard(GlassPlayerCardInput{
                                        .snapshot = model->cover->snapshot(model->snapshot.get()),
                                        .k = k,
                                        .text = opaque(look.text),
                                        .accent = opaque(accent),
                                        .coverLabel = coverLabel,
                                        .send = ui::weakAction(model, [](LockStageModel& m, const PlayerCommand& c) { m.send(c); }),
                                        .onCover = ui::weakAction(model, &LockStageModel::tapCover),
                                        .thumbnail = [cover = model->cover] { return HeldCoverArt(*cover, 0); },
                                    })
                        .frame(p.card.size.width, p.card.size.height)
                        .background(cardGlass(*model, p.card, layout.screen, k, look))
                        .accessibilityIdentifier("lock.flow.card");

    // When the places jump there is no curve to take a duration from, so a changed hint falls back
    // on the fixed cross-fade time.
    const auto hintAnimation = ui::Animation::easeInOut(curve ? curve->duration : LockFlowMotion::crossfade);
    ui::View hint = hints.get()->view(hintText, GlassHint(hintText, k, opaque(hintColour)), ui::Transition::opacity(),
                                      hintAnimation);

    // The whole group stays in place for the lyrics at opacity 0, so its clicks are turned off and
    // reach the back area beneath.
    ui::View group = ui::ZStack(
                         {
                             placed(blurred(coverObject(model, flow, step, p), p.blur), p.cover, p.scale, about),
                             placed(blurred(card, p.blur), p.card, p.scale, about),
                             placed(blurred(hint, p.blur), p.hint, p.scale, about).allowsHitTesting(false),
                         },
                         ui::Alignment::topLeading())
                         .opacity(p.groupOpacity)
                         .allowsHitTesting(!lyrics);
    // A constant key keeps one group alive while its places move. Under a cross-fade the step's
    // name makes old and new count as different views, and both are on screen until the fade ends.
    const std::string key = crossFade ? stepName(step) : "flow";
    const std::optional<ui::Animation> fade =
        crossFade ? std::optional<ui::Animation>(ui::Animation::easeInOut(motion.duration)) : std::nullopt;
    group = groups.get()->view(key, group, ui::Transition::opacity(), fade, ui::Alignment::topLeading());

    std::vector<ui::View> layers;
    // Added first and so lying under the player: cover and card take their own clicks, and the
    // rest of the zone goes back.
    if (step != LockFlowStep::card)
        layers.push_back(BackTapArea(layout, ui::weakAction(model, [](LockStageModel& m) { (void)m.back(); })));
    layers.push_back(group);
    return ui::ZStack(std::move(layers), ui::Alignment::topLeading())
        .frame(ui::Frame{.width = layout.screen.width, .height = layout.screen.height, .alignment = ui::Alignment::topLeading()});
}

}  // namespace

ui::View LockFlowView(std::shared_ptr<LockStageModel> model, const LockLayout& layout, const CoverPalette& palette) {
    // A component read straight from the build's environment: one made inside an environment
    // reader would be a new component at every layout and build its whole body again (a seek
    // bar's tick rebuilt and repainted the whole stage). A change of reduce motion builds it again.
    return ui::Component([model, layout, palette] {
        const ui::Environment* env = ui::detail::buildEnvironment();
        return flowBody(model, layout, palette, env && env->reduceMotion);
    });
}

// Draws a record with the cover as its label; every length but the groove lines' width is a share
// of `diameter`. A negative, endless or undefined diameter is taken as 0.
ui::View VinylView(std::shared_ptr<LockStageModel> model, double diameter) {
    const double d = diameter > 0 && std::isfinite(diameter) ? diameter : 0;
    const auto grey = [](double v) { return Color(v, v, v, 1); };
    std::vector<ui::View> record{
        ui::Circle().fill(ui::ShapeStyle::radialGradient(platform::Gradient({{grey(0.09), 0}, {grey(0.02), 1}}),
                                                         ui::UnitPoint::center(), 0.2 * d, 0.5 * d)),
    };
    // Fourteen grooves from 0.42 to 0.94 of the diameter, just outside the label's 0.38. Every
    // third one, starting with the innermost, is twice as bright.
    for (int n = 0; n < 14; ++n)
        record.push_back(ui::Circle()
                             .stroke(Color(1, 1, 1, n % 3 == 0 ? 0.07 : 0.035), 0.6)
                             .frame((0.42 + 0.04 * n) * d, (0.42 + 0.04 * n) * d));
    record.push_back(HeldCoverArt(*model->cover, 0.19 * d).frame(0.38 * d, 0.38 * d).clipShape(ui::Circle()));
    record.push_back(ui::Circle().fill(Color::black()).frame(0.025 * d, 0.025 * d));

    // The closures below hold the model weakly, so a record still on screen does not keep it
    // alive.
    std::weak_ptr<LockStageModel> weak = model;
    const ui::LiveAngle angle{
        [weak] {
            auto m = weak.lock();
            const double degrees = m ? m->spin.peek() : 0;
            // Degrees become radians, so 90 gives about 1.57; a value that is not finite leaves
            // the record upright.
            return std::isfinite(degrees) ? degrees * std::numbers::pi / 180 : 0;
        },
        [weak](std::function<void()> changed) {
            auto m = weak.lock();
            return m ? m->spin.subscribe(std::move(changed)) : platform::ObserverToken();
        },
    };
    // The shine starts at -35 degrees and makes a full turn. It lies outside the rotated stack, so
    // the light stands still while the record spins under it.
    const double start = -35 * std::numbers::pi / 180;
    const ui::View content =
        ui::ZStack({
                       ui::ZStack(std::move(record)).frame(d, d).rotationEffect(angle),
                       ui::Circle().fill(ui::ShapeStyle::angularGradient(
                           platform::Gradient::evenly({Color(1, 1, 1, 0), Color(1, 1, 1, 0.12), Color(1, 1, 1, 0),
                                                       Color(1, 1, 1, 0.08), Color(1, 1, 1, 0)}),
                           ui::UnitPoint::center(), start, start + 2 * std::numbers::pi)),
                   })
            .frame(d, d)
            .contentShape(ui::Circle())
            .shadow(Color(0, 0, 0, 0.5), 0.12 * d, 0, 0.05 * d);
    return ui::Button(content, ui::weakAction(model, &LockStageModel::tapCover))
        .buttonStyle(ui::ButtonStyle::plain())
        .accessibility(ui::Accessibility{
            .label = "Record, click to enlarge the cover", .identifier = "lock.flow.record", .traits = ui::AccessibilityTrait::button});
}

// An invisible button over the back zone. The fill has no alpha, so the content shape is there to
// make the whole rectangle take clicks.
ui::View BackTapArea(const LockLayout& layout, std::function<void()> action) {
    const Rect zone = LockFlowGeometry::backZone(layout);
    ui::View area = ui::Button(ui::Rectangle().fill(Color(0, 0, 0, 0)).contentShape(ui::Rectangle()), std::move(action))
                        .buttonStyle(ui::ButtonStyle::plain())
                        .accessibility(ui::Accessibility{.label = "Back",
                                                         .identifier = "lock.flow.back",
                                                         .traits = ui::AccessibilityTrait::button,
                                                         .children = ui::AccessibilityChildren::ignore});
    // At scale 1 `placed` applies no scaling, so the point passed here has no effect.
    return placed(area, zone, 1, zone.center());
}

}  // namespace tolvin
