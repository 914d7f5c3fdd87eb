#pragma once
// The row of page buttons in the open and big island's header: one per visible page in the
// user's order, the current one marked by a light capsule that slides from button to button.
// Main thread.
#include <memory>

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// The capsule's spring when the current page changes (a click or any other page change).
platform::ui::Animation pageSwitcherAnimation();

platform::ui::View PageSwitcher(std::shared_ptr<IslandController> island, bool showsTitles);

}  // namespace tolvin
