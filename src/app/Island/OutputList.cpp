/*
 * Shows the current sound output and lets the user pick another one from the island. Button and
 * list read the same outputs and current id from the audio service and meet in the controller's
 * `showDevices` flag: the button flips it, the list's close button clears it. A click on a row
 * goes to the controller's `selectOutput`, and the mark moves once the current id has changed,
 * since a row keeps no selection of its own.
 */
#include "app/Island/OutputList.h"

#include "app/Island/HeadphoneViews.h"
#include "app/Island/IslandController.h"
#include "app/IslandKit/IslandHeaderRow.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Island/IslandText.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

// The order of the checks matters: no outputs ends it first, then a headphone kind takes over the
// whole button, and only after that is the output switcher feature looked at. The headphone button
// is therefore not subject to the feature check made here.
ui::View OutputButton(std::shared_ptr<IslandController> island) {
    const auto& outputs = island->audio()->outputs.get();
    if (outputs.empty()) return ui::View();
    if (auto kind = headphoneModelForPlayer(*island))
        return HeadphoneOutputButton(island, *kind, HeadphoneLookStore::shared().look());
    if (!island->features()->isActive(FeatureCatalog::outputSwitcher)) return ui::View();
    // This symbol stays when there is no current id, or when the id matches none of the listed
    // outputs.
    std::string symbol = "speaker.wave.2";
    if (const auto& current = island->audio()->currentID.get())
        for (const auto& d : outputs)
            if (d.id == *current) {
                symbol = OutputTransports::symbol(d.transport);
                break;
            }
    // The flag passed here only sets how the button looks now. The action reads `showDevices`
    // again when clicked, so it flips the state of that moment and not the one the button was
    // built with.
    return HeaderButton(symbol, "Sound output", island->showDevices(),
                        ui::weakAction(island, [](IslandController& self) { self.setShowDevices(!self.showDevices()); }))
        .accessibilityIdentifier("island.outputButton");
}

// Everything needed from `device` is turned into strings before the component is made. The
// component's closure can run after the reference has ended, so it captures these copies and never
// `device` itself.
ui::View OutputRow(const OutputDevice& device, bool isCurrent, std::function<void()> action) {
    const std::string name = islandPlainText(device.name);
    const std::string symbol = OutputTransports::symbol(device.transport);
    // The id keeps identifiers apart when two devices share a name: id 73 gives
    // "island.output.73".
    const std::string identifier = "island.output." + std::to_string(device.id);
    return ui::Component([name, symbol, identifier, isCurrent, action] {
        // Each row has its own hover state, so moving the pointer lights one row without touching
        // the list.
        auto hovered = ui::state<bool>(false);
        std::vector<ui::View> parts{
            ui::Symbol(symbol)
                .font(Font::system(12, FontWeight::semibold))
                .foregroundColor(isCurrent ? Color::black() : Color::white().opacity(0.8))
                .frame(24, 24)
                .background(isCurrent ? Color::white() : Color::white().opacity(0.1), ui::Circle()),
            ui::Text(name)
                .font(Font::system(12, isCurrent ? FontWeight::semibold : FontWeight::regular))
                .foregroundColor(Color::white().opacity(isCurrent ? 1.0 : 0.8))
                .lineLimit(1)
                .truncation(platform::TruncationMode::tail)
                .layoutPriority(1),
            ui::Spacer(4),
        };
        // Added after the spacer, so the checkmark sits at the trailing edge while the name keeps
        // its place.
        if (isCurrent)
            parts.push_back(ui::Symbol("checkmark").font(Font::system(11, FontWeight::bold)).foregroundColor(Color::white().opacity(0.8)));
        // The rectangular content shape makes the whole row clickable, including the empty stretch
        // between the name and the trailing edge.
        ui::View label = ui::HStack(ui::VerticalAlignment::center, 10, std::move(parts))
                             .padding(ui::Padding{.vertical = 3, .leading = 8, .trailing = 8})
                             .background(hovered.get() ? Color::white().opacity(0.08) : Color::clear(),
                                         ui::RoundedRectangle(8, platform::RoundedCornerStyle::continuous))
                             .contentShape(ui::Rectangle());
        return ui::Button(label, action)
            .buttonStyle(PressableStyle())
            .onHover(hovered.setter())
            .accessibility(ui::Accessibility{.label = name,
                                             .identifier = identifier,
                                             .traits = isCurrent ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected
                                                                 : ui::AccessibilityTrait::button});
    });
}

ui::View OutputList(std::shared_ptr<IslandController> island) {
    // Outputs and current id are read while this component builds, so a rebuild takes both from
    // the service again.
    return ui::Component([island] {
    // The component holds the controller strongly, but the actions stored in its views get this
    // weak pointer and do not extend the controller's life.
    std::weak_ptr<IslandController> weak = island;
    // Sets the flag to false instead of flipping it, so a second click while the list is leaving
    // cannot open it again.
    ui::View close = ui::Button(ui::Symbol("xmark")
                                    .font(Font::system(9, FontWeight::bold))
                                    .foregroundColor(Color::white().opacity(0.5))
                                    .frame(20, 16)
                                    .contentShape(ui::Rectangle()),
                                ui::weakAction(weak, [](IslandController& self) { self.setShowDevices(false); }))
                         .buttonStyle(PressableStyle())
                         .help("Close")
                         .accessibility(ui::Accessibility{.label = "Close sound output list", .identifier = "island.outputList.close"});
    // The leading padding of 8 equals that of the rows, which lines the title up with the row
    // symbols' discs.
    ui::View title = ui::HStack(ui::VerticalAlignment::center, 0,
                                {
                                    ui::Text("SOUND OUTPUT")
                                        .font(Font::system(10, FontWeight::semibold))
                                        .foregroundColor(Color::white().opacity(0.45))
                                        .lineLimit(1)
                                        .padding(ui::Padding{.leading = 8})
                                        .layoutPriority(1),
                                    ui::Spacer(0),
                                    close,
                                });
    const auto& outputs = island->audio()->outputs.get();
    // May be empty; then no row is marked as current.
    const auto current = island->audio()->currentID.get();
    // Rows are identified by device id, not by position, so a row's hover state follows its device
    // when outputs come or go.
    ui::View rows = ui::VStack(ui::HorizontalAlignment::center, 2,
                               {ui::ForEach(
                                   outputs, [](const OutputDevice& d) { return d.id; },
                                   [&](const OutputDevice& d) {
                                       const bool isCurrent = current && *current == d.id;
                                       // The device is captured by value because the click comes
                                       // long after this loop's reference is gone.
                                       return OutputRow(d, isCurrent, ui::weakAction(weak, [d](IslandController& self) { self.selectOutput(d); }));
                                   })});
    // Only the rows scroll; the title and the close button stay in view however many outputs there
    // are.
    return ui::VStack(ui::HorizontalAlignment::leading, 4, {title, ui::ScrollView(rows)})
        .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity, .alignment = ui::Alignment::topLeading()})
        .accessibilityIdentifier("island.outputList");
    });
}

}  // namespace tolvin
