/*
 * Paints the small picture of a desktop that goes with each stop of the tour. TourStage() stacks a
 * gradient, the dimming and menu strip, the stop's scene and the mascot, then clips them to a
 * rounded outline. Positions are points from the stage's top-left corner, many of them fractions
 * of W and H. The three changing layers are components of their own: the strip and the scene
 * follow the animation of the change that set the step, while the mascot either walks with its own
 * spring or, when still, cross-fades.
 */
#include "app/FirstRun/TourStage.h"

#include <memory>
#include <string>

#include "app/FirstRun/MascotView.h"
#include "app/Island/NotchShape.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::Point;

namespace {

constexpr double W = TourStageMetrics::width, H = TourStageMetrics::height;
constexpr auto kContinuous = platform::RoundedCornerStyle::continuous;

Color whiteAt(double opacity) { return Color::white().opacity(opacity); }

// `v` in a box of w x h whose centre is at `c` of the stage (the box keeps text centred in it).
ui::View centredAt(const ui::View& v, Point c, double w, double h) {
    return v.frame(w, h).offset(c.x - w / 2, c.y - h / 2);
}

// Pieces placed by their offsets from the stage's top-left corner. No frame of the stage's size:
// a fading layer then covers only what it draws.
ui::View stageLayer(std::vector<ui::View> children) {
    return ui::ZStack(std::move(children), ui::Alignment::topLeading());
}

// Pieces centred at y 10 sit in the middle of the strip's 20 points. The tray symbol's and the
// notch's centres are repeated by the rings in settingsScene and notchScene, so moving one means
// moving the other.
ui::View menuBar() {
    std::vector<ui::View> titles;
    // The bars add up to 112 points and their three gaps to 30, so the row runs from x 14 to 156.
    for (double w : {22.0, 30.0, 26.0, 34.0}) titles.push_back(ui::Capsule(kContinuous).fill(whiteAt(0.5)).frame(w, 5));
    return stageLayer({
        ui::Rectangle().fill(whiteAt(0.16)).frame(W, 20),
        ui::HStack(ui::VerticalAlignment::center, 10, std::move(titles)).frame(ui::Frame{.height = 20}).offset(14, 0),
        centredAt(ui::Circle().fill(whiteAt(0.5)), {W * 0.79, 10}, 7, 7),
        centredAt(ui::Circle().fill(whiteAt(0.5)), {W * 0.83, 10}, 7, 7),
        centredAt(ui::Symbol("rectangle.topthird.inset.filled")
                      .font(Font::system(10, FontWeight::semibold))
                      .foregroundColor(whiteAt(0.92)),
                  {W * 0.875, 10}, 20, 20),
        centredAt(
            ui::Text("10:24").font(Font::system(9.5, FontWeight::medium)).foregroundColor(whiteAt(0.85)).lineLimit(1),
            {W - 24, 10}, 40, 20),
        centredAt(NotchShape{4, 7, 0}.shape().fill(Color::black()), {W * 0.5, 10}, 92, 20),
    });
}

// The island is 84 high and centred at y 42, which puts its top on the stage's upper edge, where
// it covers the notch drawn by the menu strip.
ui::View islandScene() {
    const ui::View cover =
        ui::RoundedRectangle(7, kContinuous)
            .fill(ui::ShapeStyle::linearGradient(platform::Gradient::evenly({{0.96, 0.58, 0.3}, {0.84, 0.3, 0.5}}),
                                                 ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing()))
            .frame(40, 40);
    const ui::View lines = ui::VStack(ui::HorizontalAlignment::leading, 5,
                                      {ui::Capsule(kContinuous).fill(whiteAt(0.9)).frame(84, 6),
                                       ui::Capsule(kContinuous).fill(whiteAt(0.45)).frame(56, 5),
                                       ui::Text("carry the city home")
                                           .font(Font::system(10, FontWeight::semibold))
                                           .foregroundColor(whiteAt(0.85))
                                           .lineLimit(1)
                                           .fixedSize()});
    // The spacer takes up the free width and so pushes the pause symbol to the trailing side.
    const ui::View row =
        ui::HStack(ui::VerticalAlignment::center, 10,
                   {cover, lines, ui::Spacer(0.0), ui::Symbol("pause.fill", 12).foregroundColor(whiteAt(0.9))})
            .padding(ui::Padding{.leading = 24, .bottom = 12, .trailing = 24});
    // The row's frame grows to the whole shape and aligns to its bottom, which keeps the content
    // low in the island, away from the strip.
    return stageLayer({centredAt(ui::ZStack({NotchShape{10, 22, 0}.shape().fill(Color::black()),
                                             row.frame(ui::Frame{.maxWidth = platform::kInfinity,
                                                                 .maxHeight = platform::kInfinity,
                                                                 .alignment = ui::Alignment::bottom()})}),
                                 {W * 0.5, 42}, 260, 84)
                           .accessibilityIdentifier("tour.stage.island")});
}

// The clock is placed by its centre but the two lyric lines by their top-left corner, so they
// start at a quarter of the width however long the text is.
ui::View lockScreenScene() {
    const Font line = Font::system(19, FontWeight::bold);
    return stageLayer({
        centredAt(ui::Text("10:24")
                      .font(Font::system(44, FontWeight::semibold).withDesign(platform::FontDesign::rounded))
                      .foregroundColor(whiteAt(0.92))
                      .lineLimit(1),
                  {W * 0.5, H * 0.24}, 200, 60),
        ui::VStack(ui::HorizontalAlignment::leading, 3,
                   {ui::Text("Neon on the river,").font(line).foregroundColor(Color::white()).lineLimit(1),
                    ui::Text("carry the city home").font(line).foregroundColor(whiteAt(0.42)).lineLimit(1)})
            .fixedSize()
            .offset(W * 0.25, H * 0.53),
    });
}

ui::View lyricsScene() {
    const Font dim = Font::system(14, FontWeight::semibold);
    // The first 62% of the sung line is bright, the rest dim.
    const ui::ShapeStyle sung = ui::ShapeStyle::linearGradient(
        platform::Gradient({{Color::white(), 0}, {Color::white(), 0.62}, {whiteAt(0.42), 0.62}}),
        ui::UnitPoint::leading(), ui::UnitPoint::trailing());
    // The three lines share one centre across the stage and differ in y by 0.12 of the height. The
    // fixed size lets a text keep its natural width instead of being cut to the box.
    auto line = [](const std::string& text, const Font& font, const ui::ShapeStyle& fill, double y) {
        return centredAt(ui::Text(text).font(font).foregroundStyle(fill).lineLimit(1).fixedSize(), {W * 0.42, y}, 360,
                         30);
    };
    return stageLayer({
        line("the lights come on slow", dim, whiteAt(0.42), H * 0.45),
        line("Neon on the river,", Font::system(19, FontWeight::bold), sung, H * 0.57)
            .accessibilityIdentifier("tour.stage.sung"),
        line("carry the city home", dim, whiteAt(0.42), H * 0.69),
    });
}

// The text's frame is stretched before the background is added, so the selected row's blue spans
// the card's inner width and not only the words.
ui::View menuItem(const std::string& title, bool selected) {
    return ui::Text(title)
        .font(Font::system(10.5))
        .foregroundColor(selected ? Color::white() : Color::black().opacity(0.85))
        .lineLimit(1)
        .frame(ui::Frame{.maxWidth = platform::kInfinity, .alignment = ui::Alignment::leading()})
        .padding(ui::Padding{.horizontal = 8})
        .frame(ui::Frame{.height = 18})
        .background(ui::RoundedRectangle(4, kContinuous).fill(selected ? SettingsInk::blue : Color::clear()));
}

// The rows inside are 120 wide: the 128 of the card less its inset of 4 on each side. The card
// takes its natural height, so cardHeight must follow when a row or the separator changes, or the
// card is no longer placed by its true centre.
ui::View settingsScene() {
    const ui::View card = ui::VStack(ui::HorizontalAlignment::leading, 0,
                                     {menuItem("Open the Island", false),
                                      menuItem("Settings…", true).accessibilityIdentifier("tour.stage.menu.settings"),
                                      ui::Rectangle()
                                          .fill(Color::black().opacity(0.1))
                                          .frame(ui::Frame{.height = 1})
                                          .padding(ui::Padding{.horizontal = 6, .vertical = 3}),
                                      menuItem("Quit Vantor", false)})
                              .padding(4)
                              .background(ui::RoundedRectangle(8, kContinuous)
                                              .fill(Color(0.97, 0.97, 0.97))
                                              .shadow(Color::black().opacity(0.25), 8, 0, 3))
                              .frame(ui::Frame{.width = 128})
                              .fixedSize(false, true);
    // 18 x 3 rows, the separator's 7 and the inset's 8.
    constexpr double cardHeight = 18 * 3 + 7 + 8;
    // The ring shares the tray symbol's centre. The card's right edge lies 8 points from the
    // stage's, since its centre is 8 + 64 in; with a height of 69 about y 60 it runs from 25.5 to
    // 94.5, just under the strip.
    return stageLayer({
        centredAt(ui::Circle().strokeBorder(whiteAt(0.9), 1.5), {W * 0.875, 10}, 24, 24)
            .accessibilityIdentifier("tour.stage.ring"),
        centredAt(card, {W - 8 - 64, 60}, 128, cardHeight),
    });
}

// The ring leaves 11 points on either side of the 92 point notch and 9 below it. It spans y -7 to
// 29, so the stage's clip takes its top away and it seems to hang from the screen's edge.
ui::View notchScene() {
    return stageLayer(
        {centredAt(ui::RoundedRectangle(12, kContinuous).strokeBorder(whiteAt(0.9), 1.5), {W * 0.5, 11}, 114, 36)
             .accessibilityIdentifier("tour.stage.ring")});
}

// There is no default case, which lets a compiler that checks switches point out a step without a
// scene; such a step would show an empty view.
ui::View scene(TourStep step) {
    switch (step) {
        case TourStep::notch: return notchScene();
        case TourStep::island: return islandScene();
        case TourStep::lockScreen: return lockScreenScene();
        case TourStep::lyrics: return lyricsScene();
        case TourStep::settings: return settingsScene();
    }
    return ui::View();
}

// Spot and target are fractions of the stage, so its size goes along with them for the angle and
// gaze. A missing walk also stands for reduced motion: the same argument turns off the mascot's
// script.
ui::View pointingMascot(TourStep step, std::optional<ui::Animation> walk) {
    const Point from = spot(step), to = target(step);
    const platform::Size size{W, H};
    return Mascot(MascotPose::point(TourPointing::angle(from, to, size)), TourStageMetrics::mascotSize,
                  TourPointing::gaze(from, to, size), false, walk == std::nullopt, walk);
}

// The mascot takes a square of side s in layout, whatever its laces draw beyond it, so half of s
// leads from its centre to its corner.
ui::View placedMascot(const ui::View& mascot, Point centre) {
    constexpr double s = TourStageMetrics::mascotSize;
    return mascot.offset(centre.x - s / 2, centre.y - s / 2);
}

// The mascot in a component of its own, so a walk rebuilds and repaints it alone.
ui::View stageMascot(TourStep step, bool still) {
    return ui::Component([step, still] {
        // Without walking, the mascot of the old step fades out in its place while the new one
        // fades in at the next, and nothing travels across the stage.
        if (still) {
            auto fade = ui::state(std::make_shared<ui::Transitioned<TourStep>>());
            return fade.get()->view(step, placedMascot(pointingMascot(step, std::nullopt), tourStageMascotCentre(step)),
                                    ui::Transition::opacity(), ui::detail::buildTransaction(),
                                    ui::Alignment::topLeading());
        }
        // The position uses the same spring as the arm and gaze, so the mascot arrives just as it
        // finishes turning to its new target.
        const Point centre = ui::animated(tourStageMascotCentre(step), tourWalkAnimation());
        return placedMascot(pointingMascot(step, tourWalkAnimation()), centre);
    });
}

}  // namespace

// Meant for the change of step itself: stageFades, stageScene and the still mascot pick up the
// motion of that change through buildTransaction.
ui::Animation tourStepAnimation(bool reduceMotion) {
    return reduceMotion ? ui::Animation::easeOut(0.18) : SettingsMotion::step;
}

ui::Animation tourWalkAnimation() { return ui::Animation::spring(0.5, 0.78); }

// The views point at string literals, which last for the whole run, so callers may keep them.
std::string_view tourStageLabel(TourStep step) {
    switch (step) {
        case TourStep::notch: return "Vantor's character pointing at the notch at the top of the screen";
        case TourStep::island: return "Vantor's character pointing at the island, open under the notch";
        case TourStep::lockScreen: return "Vantor's character pointing at lyrics on the lock screen";
        case TourStep::lyrics: return "Vantor's character pointing at the line being sung";
        case TourStep::settings: return "Vantor's character pointing at Vantor's icon in the tray";
    }
    return "";
}

// Scales fractions to points: 0.5 across becomes W / 2.
Point tourStageMascotCentre(TourStep step) { return {spot(step).x * W, spot(step).y * H}; }
Point tourStageTarget(TourStep step) { return {target(step).x * W, target(step).y * H}; }

namespace {

// The dimming of the lock screen and the tray strip's fade, and the stop's scene cross-fading,
// each in a component of its own: a change of stop repaints what changes, not the whole stage.
ui::View stageFades(TourStep step) {
    return ui::Component([step] {
        // A new stop moves with the change's own motion (the tour's step animation); a change made
        // without one takes effect at once.
        const std::optional<ui::Animation> change = ui::detail::buildTransaction();
        const bool locked = step == TourStep::lockScreen;
        // The dark sheet stays in the stack at opacity 0 on other stops, so there is a value to
        // ease from when the lock screen comes or goes.
        const double dim = ui::animated(locked ? 0.5 : 0.0, change);
        const double bar = ui::animated(locked ? 0.0 : 1.0, change);
        // The strip lies above the sheet, so it is faded by its own opacity and not darkened as
        // well.
        return ui::ZStack({ui::Rectangle().fill(Color::black().opacity(dim)).frame(W, H), menuBar().opacity(bar)},
                          ui::Alignment::topLeading());
    });
}

ui::View stageScene(TourStep step) {
    return ui::Component([step] {
        // Kept as state because the cross-fade needs to know the step shown before; an object made
        // anew at each build would have no old scene to fade out.
        auto scenes = ui::state(std::make_shared<ui::Transitioned<TourStep>>());
        return scenes.get()->view(step, scene(step), ui::Transition::opacity(), ui::detail::buildTransaction(),
                                  ui::Alignment::topLeading());
    });
}

}  // namespace

// The order of the stack is the order of painting, so the mascot passes in front of every scene.
// Clipping comes before the border, which is then drawn whole over the cut edge. Assistive tools
// meet a single image with the step's label, since its children are ignored.
ui::View TourStage(TourStep step, bool still) {
    const ui::View desktop = ui::Rectangle().fill(
        ui::ShapeStyle::linearGradient(platform::Gradient::evenly({{0.2, 0.24, 0.4}, {0.55, 0.36, 0.42}}),
                                       ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing()));
    const ui::Shape outline = ui::RoundedRectangle(14, kContinuous);
    return ui::ZStack({desktop.frame(W, H), stageFades(step), stageScene(step), stageMascot(step, still)},
                      ui::Alignment::topLeading())
        .frame(W, H, ui::Alignment::topLeading())
        .clipShape(outline)
        .overlay(outline.strokeBorder(InkStyle{0.07, 0.06}, 1))
        .allowsHitTesting(false)
        .accessibility({.label = std::string(tourStageLabel(step)),
                        .identifier = "tour.stage",
                        .traits = ui::AccessibilityTrait::image,
                        .children = ui::AccessibilityChildren::ignore});
}

}  // namespace tolvin
