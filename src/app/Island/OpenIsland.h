#pragma once
// The open island at its compact size: a header beside the notch (page switcher, clear shelf,
// bigger island, settings) and below it the current page or the output list. Also what the big
// island shares with it: the view of each page in both sizes, the handling of files dropped on
// the island and the spring of page changes. Main thread.
#include <memory>

#include "core/App/IslandPage.h"
#include "core/Island/IslandModel.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Input.h"
#include "platform/ui/State.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// Page changes spring with this in the open and the big island.
inline const platform::ui::Animation pageAnimation = platform::ui::Animation::spring(0.34, 0.88);

// Identifiers: "island.open", "island.content" (the page area), "island.page.content.<page>",
// "island.header.trash", "island.header.bigger", "island.header.settings".
platform::ui::View OpenIslandView(std::shared_ptr<IslandController> island);

// The view of `page` ("island.page.content.<page>"); `large` is the big island's form. A page
// whose service is absent is empty. Only the shelf uses `isDropTargeted`.
platform::ui::View IslandPageContent(std::shared_ptr<IslandController> island, IslandPage page, bool isDropTargeted,
                                     bool large);

// Files dropped on the island go to the shelf, each with its own add, after the island switched
// to the shelf page; entries that are not local files are dropped silently. Refused (false, and
// nothing changes) when the drop carries no address or the shelf page is not shown.
bool accept(const platform::ui::DragItem& item, const std::shared_ptr<IslandController>& island);

// The drop target the open and big island put on their whole view: it keeps `isDropTargeted`
// while a drag hovers and hands a drop to accept().
platform::ui::DropTarget islandDropTarget(std::weak_ptr<IslandController> island, platform::ui::State<bool> isDropTargeted);

// The header's buttons, in order: "Clear shelf" on a shelf page holding files; "Bigger island"
// while the big island is offered (open) or "Smaller island" (big); "Vantor settings", which
// closes the island before it opens the settings.
platform::ui::View IslandHeaderButtons(const std::shared_ptr<IslandController>& island, bool big);
// The header's width in `kind` (open or big): the body's width beside the top corners.
double islandHeaderWidth(const IslandController& island, IslandMode::Kind kind);

// The current page as the open (`large` false) or big island shows it, or, in the open island
// while `showDevices`, the output list. A page pushes in from the trailing edge going forward
// and from the leading edge going back (pageAnimation); the list scales from 0.97 at the top and
// fades while the page pushes out or back (ease-out 0.18 s). Its own component, so a transition
// redraws the area alone.
platform::ui::View IslandPageArea(std::weak_ptr<IslandController> island, bool isDropTargeted, bool large);

}  // namespace tolvin
