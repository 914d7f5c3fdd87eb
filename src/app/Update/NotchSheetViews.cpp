/*
 * Turns a sheet's model into drawn views. The frame reads the model's open, content and opacity
 * values, runs them through their animation curves, hands the resulting growth to a pure geometry
 * function, and builds the clipped card, its backing and its shadow from the figures that come
 * back. The pointer goes the other way: hovering the card calls the handler stored on the model.
 * The layout and button functions hold no sheet state; they only build content that a caller can
 * pass into the frame.
 */
#include "app/Update/NotchSheetViews.h"

#include <algorithm>
#include <cmath>

#include "app/Island/NotchShape.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "platform/ui/NinePatchShadow.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using ui::View;

namespace {

// Not clamped, so `t` beyond 0 to 1 extrapolates: mix(6, 14, 1.1) is 14.8. Callers that need a
// bounded result must clamp it themselves.
double mix(double a, double b, double t) { return a + (b - a) * t; }

// The view at this opacity; fully opaque or fully clear needs no layer of its own to draw in,
// which a sheet's every frame would otherwise allocate and clear.
View faded(const View& v, double opacity) {
    // Thresholds rather than exact 1 and 0, so the tail of a curve, say 0.9995, already takes the
    // cheap path.
    if (opacity >= 0.999) return v;
    if (opacity <= 0.001) return v.hidden();
    return v.opacity(opacity);
}

}  // namespace

// Pure arithmetic with no view or model state. With a closed height of 32, an open height of 320
// and `grown` 0.5, the card is 176 high, the bottom radius is 19 (10 towards 28) and the gradient
// stop is 32 / 176, about 0.18.
NotchSheetShapeAt notchSheetShape(const WelcomeGrowth& growth, bool physical, double grown, double openBottomRadius) {
    // A NaN or infinity would spread into every figure below, so it is treated as closed.
    if (!std::isfinite(grown)) grown = 0;
    NotchSheetShapeAt s;
    const Rect& a = growth.closed;
    const Rect& b = growth.open;
    // A spring may carry the card a little past its open size; never below nothing.
    s.card = Rect{mix(a.minX(), b.minX(), grown), 0, std::max(0.0, mix(a.width(), b.width(), grown)),
                  std::max(0.0, mix(a.height(), b.height(), grown))};
    s.topRadius = mix(6, 14, grown);
    s.bottomRadius = mix(10, openBottomRadius, grown);
    // Keeps the solid black as tall as the closed notch while the card grows. The height test
    // avoids dividing by zero, and the cap at 1 covers a card momentarily shorter than the notch.
    s.gradientStop = s.card.height() > 0 ? std::min(a.height() / s.card.height(), 1.0) : 1.0;
    // Sizes and radii may follow a spring past its end, but opacities must stay in range: at
    // `grown` 1.05 the shadow is still 0.35.
    const double clamped = std::clamp(grown, 0.0, 1.0);
    s.shadowOpacity = 0.35 * clamped;
    // On a physical notch the closed card stays drawn at the notch's own size; elsewhere it fades
    // in with the growth, and is clear at 0.
    s.visibility = physical ? 1.0 : clamped;
    return s;
}

View NotchSheetFrame(std::shared_ptr<NotchSheetModel> model, View content) {
    return ui::Component([model, content] {
        const WelcomeGrowth& g = model->growth();
        // The flags become targets of 0 or 1. Each value has its own curve, so the content can
        // appear later than the card grows, and the whole can fade without changing size.
        const double grown = ui::animated(model->open() ? 1.0 : 0.0, model->openCurve());
        const double shown = ui::animated(model->contentShown() ? 1.0 : 0.0, model->contentCurve());
        const double alpha = ui::animated(model->opacity(), model->opacityCurve());
        const NotchSheetShapeAt at = notchSheetShape(g, model->physical(), grown, model->openBottomRadius);
        const ui::Shape shape = NotchShape{at.topRadius, at.bottomRadius, 0}.shape();
        const double s = at.gradientStop;
        // Black holds down to `s`, then thins to the tail opacity over the next 0.3 of the height.
        // With `s` 0.1 the tail starts at 0.4; with `s` 0.85 the end is capped at 1.
        const platform::Gradient fade({{Color::black(), 0}, {Color::black(), s}, {Color(0, 0, 0, model->tailOpacity), std::min(s + 0.3, 1.0)}});

        View backing = ui::ZStack({
            VisualEffectBackdrop(BackdropMaterial::hudWindow).clipShape(shape),
            shape.fill(ui::ShapeStyle::linearGradient(fade, ui::UnitPoint::top(), ui::UnitPoint::bottom())),
        });
        // The card's shadow, cast by its open outline from a nine-patch blurred once: the card
        // hides what lies under it, and what shows beside and below it falls from the gradient's
        // lower part (78 %). The radii it grows through differ too little to show through the blur.
        const Rect cast{(g.window.width() - at.card.width()) / 2, 0, at.card.width(), at.card.height()};
        // The shadow keeps the open radii at every growth; only its rectangle and opacity follow
        // the animation.
        const double r = model->openBottomRadius;
        // The side insets make room for both the 14 point top radius and the bottom radius, 42
        // with the default 28, so the curves stay out of the stretched middle. Fully open, the
        // default opacity is 0.35 * 0.78, about 0.27.
        View shadow = ui::NinePatchShadow(NotchShape{14, r, 0}.shape(), cast, {.top = 14, .leading = r + 14, .bottom = r, .trailing = r + 14},
                                          Color(0, 0, 0, at.shadowOpacity * model->tailOpacity), 18, {0, 8});
        // A copy taken when the component is built: a handler set on the model later is used only
        // after the next build.
        std::function<void(bool)> hover = model->onPointerInside;
        // The content is laid out at the open size at every growth, then cut to the current card
        // from the top. Text therefore does not wrap anew on each frame; the growing card uncovers
        // it.
        View card = faded(content.frame(g.open.width(), g.open.height()), shown)
            .frame(at.card.width(), at.card.height(), ui::Alignment::top())
            .clipShape(shape)
            .background(backing.frame(at.card.width(), at.card.height()))
            .contentShape(shape)
            .onHover([hover](bool inside) {
                // The handler may be unset, and calling an empty std::function throws.
                if (hover) hover(inside);
            });
        // The two factors multiply, so either can hide the sheet: a closed card without a physical
        // notch stays clear even when the model's opacity is 1.
        return faded(card.frame(ui::Frame{.width = g.window.width(), .height = g.window.height(), .alignment = ui::Alignment::top()})
                         .background(shadow),
                     at.visibility * alpha)
            .colorScheme(ui::ColorScheme::dark)
            .accessibility({.identifier = "notchSheet.frame"});
    });
}

View NotchSheetLayout(const std::string& symbol, const std::string& title, const std::string& message, View detail,
                      View buttons) {
    using platform::Font;
    using platform::FontWeight;
    // The stack's own spacing is 0, so the gaps come from the items' paddings and the spacer.
    // Change a distance there, or a sheet's fixed size may no longer fit its content.
    return ui::VStack(ui::HorizontalAlignment::center, 0, {
        ui::Symbol(symbol)
            .font(Font::system(22, FontWeight::regular))
            .foregroundColor(Color(1, 1, 1, 0.85))
            .padding(ui::Padding{.top = 50})
            .accessibilityHidden(),
        ui::Text(title)
            .font(Font::system(17, FontWeight::semibold))
            .foregroundColor(Color::white())
            .accessibility({.identifier = "notchSheet.title", .traits = ui::AccessibilityTrait::header})
            .padding(ui::Padding{.top = 10}),
        ui::Text(message)
            .font(Font::system(12.5))
            .foregroundColor(Color(1, 1, 1, 0.62))
            .multilineTextAlignment(platform::TextAlignment::center)
            .fixedSize(false, true)
            .accessibility({.identifier = "notchSheet.message"})
            .padding(ui::Padding{.top = 5, .leading = 34, .trailing = 34}),
        detail,
        ui::Spacer(12),
        ui::HStack(ui::VerticalAlignment::center, 8, {buttons}).padding(ui::Padding{.bottom = 20}),
    });
}

ui::ButtonStyle NotchSheetButtonStyle(bool prominent) {
    return ui::ButtonStyle{[prominent](const ui::ButtonStyleConfiguration& c) {
        View label = c.label;
        // Copied out of `c`, which is only a reference here, because the inner component's closure
        // holds them by value and may run after this call returns.
        const bool pressed = c.isPressed, enabled = c.isEnabled;
        // A component of its own, so the press curve keeps its state from press to release.
        return ui::Component([label, pressed, enabled, prominent] {
            const double scale = ui::animated(pressed ? 0.97 : 1.0, ui::Animation::easeOut(0.12));
            return label
                .font(platform::Font::system(13, prominent ? platform::FontWeight::semibold : platform::FontWeight::regular))
                .foregroundColor(prominent ? Color::black() : Color(1, 1, 1, 0.72))
                .padding(ui::Padding{.leading = 15, .trailing = 15})
                .frame(ui::Frame{.height = 30})
                .background(ui::ShapeStyle(prominent ? Color::white() : Color(1, 1, 1, 0.08)), ui::Capsule(platform::RoundedCornerStyle::continuous))
                .contentShape(ui::Capsule(platform::RoundedCornerStyle::continuous))
                .opacity(enabled ? 1.0 : 0.4)
                .scaleEffect(scale);
        });
    }};
}

View NotchSheetButton(const std::string& title, bool prominent, std::optional<ui::Command> shortcut, bool enabled,
                      std::function<void()> action, const std::string& identifier) {
    View button = ui::Button(ui::Text(title), action)
                      .buttonStyle(NotchSheetButtonStyle(prominent))
                      .disabled(!enabled)
                      .accessibility({.label = title, .identifier = identifier});
    // The command is attached outside the disabled button, so it is left off here rather than
    // relying on the disabled state to stop the key. Click and key share one action.
    if (shortcut && enabled) button = button.onCommand(*shortcut, action);
    return button;
}

}  // namespace tolvin
