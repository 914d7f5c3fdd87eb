/*
 * Composes the big island as a header above the page area and makes the whole of it one drop
 * target. The view holds the controller weakly and comes out empty once that is gone.
 */
#include "app/Island/BigIsland.h"

#include "app/Island/IslandController.h"
#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Island/OpenIsland.h"
#include "app/Island/PageSwitcher.h"
#include "platform/ui/Kit.h"

namespace tolvin {

namespace ui = platform::ui;

ui::View BigIslandView(std::shared_ptr<IslandController> island) {
    std::weak_ptr<IslandController> weak = island;
    return ui::Component([weak] {
        auto targeted = ui::state<bool>(false);
        const auto island = weak.lock();
        if (!island) return ui::View();
        // The order matters: the switcher made with true is offered first, and the other is the
        // fallback when the width is too small.
        ui::View switcher =
            ui::ViewThatFits({PageSwitcher(island, true), PageSwitcher(island, false)}, ui::Axis::horizontal);
        ui::View header = IslandHeaderRow(island->notch(), islandHeaderWidth(*island, IslandMode::Kind::big),
                                          std::move(switcher), IslandHeaderButtons(island, true));
        // The padding before the clip belongs to the page, the padding after it to the island.
        // Content starts 16 + 12 = 28 from the leading edge, but a page sliding in is cut off only
        // at 12.
        ui::View area = IslandPageArea(weak, targeted.get(), true)
                            .padding(ui::Padding{.top = 6, .leading = 16, .bottom = 14, .trailing = 16})
                            .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
                            .clipped()
                            .padding(ui::Padding{.top = 4, .leading = 12, .bottom = 10, .trailing = 12})
                            .accessibilityIdentifier("island.content");
        return ui::VStack(ui::HorizontalAlignment::center, 0, {header, area})
            .contentShape(ui::Rectangle())
            .onDrop(islandDropTarget(weak, targeted))
            .accessibilityIdentifier("island.big");
    });
}

}  // namespace tolvin
