/*
 * Builds the small animated parts of peeks, the level steps and the idle wings. Choices of symbol,
 * text and colour sit in plain functions such as `wingContent` and `batteryRingTint`, which the
 * views then draw. One-time animations share a pattern: a state starts false, `onAppear` sets it,
 * and an id made from the peek's id gives a new peek fresh state. Reduced motion is read during
 * the build and leaves the icons at rest and the ring at its final value.
 */
#include "app/Island/PeekViews.h"

#include "app/Island/HeadphoneViews.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/Island/IslandLook.h"
#include "core/Island/IslandText.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

namespace {

constexpr double kPi = std::numbers::pi;

// Ring and wing both get their percentages here, so they round a level the same way.
int percentOf(double level) { return LevelSteps::percent(level); }

}  // namespace

// The scale follows half a sine wave as `b` runs from 0 to 1: 1 at the start, 1.22 at 0.5 and 1
// again at the end. The symbol thus finishes at its normal size and no second animation has to
// bring it back.
ui::View PeekBounce(ui::View symbol, std::int64_t peekID) {
    return ui::Component([symbol] {
               auto bounced = ui::state<bool>(false);
               const bool still = buildReducesMotion();
               const double b = ui::animated(bounced.get() ? 1.0 : 0.0,
                                             still ? std::nullopt : std::optional(ui::Animation::easeOut(0.45)));
               return symbol.scaleEffect(1 + 0.22 * std::sin(kPi * b)).onAppear([bounced, still] {
                   // With reduced motion the state stays false, so `b` stays 0 and the scale 1.
                   if (!still) bounced.set(true);
               });
           })
        .id("peek.bounce." + std::to_string(peekID));
}

// Reads the environment of the build in progress, and with none at hand the answer is false.
// Callers therefore store the result while building and let `onAppear` capture it, instead of
// asking again in the callback.
bool buildReducesMotion() {
    const auto* env = ui::detail::buildEnvironment();
    return env && env->reduceMotion;
}

// Fills in defaults first and replaces them only with what is really there, so a missing device or
// temperature still gives a wing with a symbol.
WingContent wingContent(IdleWing wing, const std::optional<HeadphoneDevice>& headphones,
                        const std::optional<WingTemperature>& temperature) {
    WingContent c;
    switch (wing) {
        case IdleWing::off: c.symbol = "circle"; break;
        case IdleWing::headphones: {
            c.symbol = "headphones";
            std::string name = "Headphones";
            if (headphones) {
                const auto symbols = HeadphoneKinds::symbols(headphones->kind);
                // The kind may have no symbols, and `front` on an empty list is undefined; the
                // generic headphones symbol stays then.
                if (!symbols.empty()) c.symbol = symbols.front();
                const std::string plain = islandPlainText(headphones->name);
                if (!plain.empty()) name = plain;
                if (const auto level = headphones->headphonesLevel()) {
                    c.value = std::to_string(percentOf(*level)) + "%";
                    // Written as "not above" so that the limit itself is included: 0.2 is red,
                    // 0.21 keeps the default tint.
                    if (!(*level > 0.2)) c.valueTint = Color::red();
                }
            }
            c.accessibilityLabel = name + ", battery " + c.value;
            break;
        }
        case IdleWing::weather:
            // A temperature without a symbol gets the thermometer too, but still shows its text.
            c.symbol = temperature && !temperature->symbol.empty() ? temperature->symbol : "thermometer.medium";
            c.value = temperature ? islandPlainText(temperature->text) : "";
            c.accessibilityLabel = "Temperature " + c.value;
            break;
    }
    return c;
}

Color systemPeekIconColor(const Peek& peek) {
    switch (peek.kind) {
        case PeekKind::charging: return Color::green();
        // The match is on the exact text "Off", so whoever fills in the subtitle must keep that
        // spelling for the icon to turn white.
        case PeekKind::focus: return peek.subtitle == "Off" ? Color::white() : Color(0.62, 0.55, 1.0, 1);
        default: return Color::white();
    }
}

Color batteryRingTint(const Peek& peek) {
    // Charging is tested before the level, so 10 percent is green while charging and red
    // otherwise. A peek without a level is white.
    if (peek.kind == PeekKind::charging) return Color::green();
    return peek.level && !(*peek.level > 0.2) ? Color::red() : Color::white();
}

// There are three outcomes: the headphone model if the feature, the stored look and the motion
// setting allow it, a turning symbol for other headphone peeks, and a bouncing symbol for the
// remaining system kinds.
ui::View SystemPeekIcon(const Peek& peek, bool modelAllowed) {
    const Color f = systemPeekIconColor(peek);
    const bool headphones = peek.kind == PeekKind::airpods;
    // The look is asked first, so the symbol look never makes the GPU device.
    if (headphones && modelAllowed && HeadphonePeekModel::wanted(HeadphoneLookStore::shared().stored(), buildReducesMotion()))
        return HeadphonePeekModel{peek}.body().accessibilityIdentifier("peek.icon");
    ui::View symbol = ui::Symbol(peek.symbol)
                          .font(Font::system(12, FontWeight::bold))
                          .foregroundColor(f)
                          .frame(24, 24)
                          .background(ui::Circle().fill(f.opacity(0.18)));
    if (!headphones) return PeekBounce(symbol, peek.id).accessibilityIdentifier("peek.icon");
    // Headphones never bounce; their symbol turns once per peek.
    return ui::Component([symbol] {
               auto turned = ui::state<bool>(false);
               const bool still = buildReducesMotion();
               // A full turn ends where it began, so the symbol faces forward before and after,
               // and with reduced motion it simply stays at 0. The short delay lets the peek
               // appear before the turn starts.
               const double angle =
                   ui::animated(turned.get() ? 2 * kPi : 0.0,
                                still ? std::nullopt : std::optional(ui::Animation::spring(0.9, 0.8).delayed(0.1)));
               return symbol.rotation3DEffect(angle, ui::Axis3D{0, 1, 0}, ui::UnitPoint::center(), 1)
                   .onAppear([turned, still] {
                       if (!still) turned.set(true);
                   });
           })
        .id("peek.icon." + std::to_string(peek.id))
        .accessibilityIdentifier("peek.icon");
}

ui::View SystemPeekAccessory(const Peek& peek) {
    // The level comes first: a peek that has one gets the ring whatever its kind, and only without
    // one does a focus peek show its state as text.
    if (peek.level)
        return BatteryRing(*peek.level, batteryRingTint(peek), 24).id("peek.ring." + std::to_string(peek.id));
    if (peek.kind == PeekKind::focus)
        return ui::Text(islandPlainText(peek.subtitle))
            .font(Font::system(10, FontWeight::semibold))
            .foregroundColor(Color::white().opacity(0.8))
            .lineLimit(1)
            .padding(ui::Padding{.horizontal = 6, .vertical = 2})
            .background(Color::white().opacity(0.14), ui::Capsule())
            .accessibilityIdentifier("peek.focusState");
    return ui::View();
}

ui::View BatteryRing(double level, Color tint, double size) {
    // Anything not finite becomes 0, since `clamp` would let NaN through to the arc and the
    // number. A level of 1.3 becomes 1 and a negative one 0.
    const double target = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    return ui::Component([target, tint, size] {
               auto appeared = ui::state<bool>(false);
               const bool still = buildReducesMotion();
               // The arc and the number both use this value, so they count up together from 0 to
               // the target. With reduced motion the target is shown at once. `appeared` is set in
               // either case, so turning the setting off later does not restart from 0.
               const double shown =
                   still ? target
                         : ui::animated(appeared.get() ? target : 0.0, ui::Animation::easeOut(0.8).delayed(0.15));
               platform::StrokeStyle track;
               track.lineWidth = 2.5;
               // Copied from the track so both have the same width; only the round ends differ.
               platform::StrokeStyle arc = track;
               arc.cap = platform::LineCap::round;
               // The rotation by a quarter turn back moves the arc's start from the right side to
               // the top. A level of 0.25 then runs from the top to the right.
               return ui::ZStack({
                          ui::Circle().stroke(Color::white().opacity(0.18), track),
                          ui::Circle().trim(0, shown).stroke(tint, arc).rotationEffect(-kPi / 2),
                          ui::Text(std::to_string(percentOf(shown)))
                              .font(Font::system(8, FontWeight::bold).withMonospacedDigits())
                              .foregroundColor(Color::white())
                              .contentTransition(ui::ContentTransition::numericText()),
                      })
                   .frame(size, size)
                   .onAppear([appeared] { appeared.set(true); })
                   // The value is the number the ring shows while it counts up.
                   .accessibility({.label = "Battery " + std::to_string(percentOf(target)) + " percent",
                                   .value = std::to_string(percentOf(shown)),
                                   .identifier = "peek.battery",
                                   .children = ui::AccessibilityChildren::ignore});
           });
}

ui::View SegmentedLevel(double level) {
    // The level is reduced to a number of lit steps before the component is made, so drawing and
    // accessibility value use the same count.
    const int lit = LevelSteps::lit(level);
    return ui::Component([lit] {
               std::vector<ui::View> steps;
               steps.reserve(LevelSteps::count);
               for (int i = 0; i < LevelSteps::count; ++i) {
                   // Unlit steps stay visible at 0.2, which keeps the full scale in sight. With 5
                   // lit, steps 0 to 4 are at full opacity, and a change fades just the steps that
                   // switch.
                   const double o = ui::animated(i < lit ? 1.0 : 0.2, ui::Animation::easeOut(0.12));
                   steps.push_back(ui::RoundedRectangle(platform::Size{1, 1}).fill(Color::white().opacity(o)));
               }
               return ui::HStack(1.5, std::move(steps));
           })
        .accessibility({.value = std::to_string(lit), .identifier = "hud.level", .children = ui::AccessibilityChildren::ignore});
}

// Each side is as wide as the notch is high plus 8, with a fixed gap of the notch's width between
// them. For a notch of 200 by 32 that is 40 + 200 + 40 = 280 points. The equal sides keep the gap
// centred on the notch, so change both widths together.
ui::View WingView(const IslandAppearance& appearance, const NotchSpec& notch) {
    const auto source = appearance.temperatureSource();
    // Without a temperature source an empty temperature is passed, and `wingContent` falls back to
    // its thermometer.
    const WingContent c = wingContent(appearance.wing(), appearance.headphones(),
                                      source ? source->wingTemperature() : std::nullopt);
    const double h = notch.size.height;
    return ui::HStack(ui::VerticalAlignment::center, 0,
                      {
                          ui::Symbol(c.symbol)
                              .font(Font::system(12, FontWeight::semibold))
                              .foregroundColor(Color::white())
                              .frame(ui::Frame{.width = h + 8}),
                          ui::Spacer(0).frame(ui::Frame{.width = notch.size.width}),
                          ui::Text(c.value)
                              .font(Font::system(11, FontWeight::semibold).withMonospacedDigits())
                              .foregroundColor(c.valueTint)
                              .lineLimit(1)
                              .minimumScaleFactor(0.7)
                              .frame(ui::Frame{.width = h + 8}),
                      })
        .frame(ui::Frame{.height = h})
        .accessibility({.label = c.accessibilityLabel, .identifier = "island.wing",
                        .children = ui::AccessibilityChildren::ignore});
}

}  // namespace tolvin
