/*
 * Lays out the island's header row around the notch and supplies the button pieces used with it.
 * The row gives its leading and trailing content equal slots computed from the body and notch
 * widths, and leaves the middle to a spacer. The press style wraps a button's label and animates
 * its scale and opacity from the pressed flag.
 */
#include "app/IslandKit/IslandHeaderRow.h"

#include <algorithm>

#include "core/Island/IslandHeader.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

ui::ButtonStyle PressableStyle() {
    return ui::ButtonStyle{[](const ui::ButtonStyleConfiguration& c) {
        const bool pressed = c.isPressed;
        ui::View label = c.label;
        // A component of its own, so the spring keeps its state from press to release.
        return ui::Component([label, pressed] {
            const auto spring = ui::Animation::spring(0.2, 0.7);
            return label.scaleEffect(ui::animated(pressed ? 0.88 : 1.0, spring))
                .opacity(ui::animated(pressed ? 0.7 : 1.0, spring));
        });
    }};
}

// Assumes the notch is centred: a body of 400 and a notch of 200 leave 100 on each side. A notch
// of 300 in a body of 200 would give -50, so 0 is returned instead of a negative width.
double islandHeaderSide(const NotchSpec& notch, double width) {
    const double side = (width - notch.size.width) / 2;
    return side > 0 ? side : 0;
}

// The insets are applied inside the fixed slot widths, so they narrow the content and not the gap.
// The spacer between takes what remains, which is the notch's width whenever the slots aren't
// zero.
ui::View IslandHeaderRow(const NotchSpec& notch, double width, ui::View leading, ui::View trailing) {
    const double side = islandHeaderSide(notch, width);
    const double edge = IslandHeader::edgeInset;
    const double clearance = IslandHeader::notchClearance;
    ui::View row = ui::HStack(ui::VerticalAlignment::center, 0,
                              {
                                  leading.padding(ui::Padding{.leading = edge, .trailing = clearance})
                                      .frame(ui::Frame{.width = side, .alignment = ui::Alignment::leading()}),
                                  ui::Spacer(0),
                                  trailing.padding(ui::Padding{.leading = clearance, .trailing = edge})
                                      .frame(ui::Frame{.width = side, .alignment = ui::Alignment::trailing()}),
                              })
                       .frame(ui::Frame{.height = IslandHeader::rowHeight})
                       .padding(ui::Padding{.top = IslandHeader::topInset});
    // A notch lower than 34 points still gets 34. Top alignment keeps the content up, so spare
    // height collects below it.
    return row.frame(ui::Frame{.height = std::max(34.0, notch.size.height) + IslandHeader::bottomInset,
                               .maxWidth = platform::kInfinity,
                               .alignment = ui::Alignment::top()});
}

// The size is the same on or off; only opacities and the selected trait change. The hit shape is
// the full 26 by 22 rectangle, so clicks count outside the capsule's rounded ends and when the
// capsule is invisible.
ui::View HeaderButton(std::string systemName, std::string help, bool isOn, std::function<void()> action) {
    ui::View label = ui::Symbol(systemName)
                         .font(Font::system(12, FontWeight::semibold))
                         .foregroundColor(Color::white().opacity(isOn ? 1.0 : 0.55))
                         .frame(26, 22)
                         .background(Color::white().opacity(isOn ? 0.16 : 0), ui::Capsule(platform::RoundedCornerStyle::continuous))
                         .contentShape(ui::Rectangle());
    return ui::Button(label, std::move(action))
        .buttonStyle(PressableStyle())
        .help(help)
        .accessibility(ui::Accessibility{.label = help, .traits = isOn ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected
                                                                        : ui::AccessibilityTrait::button});
}

}  // namespace tolvin
