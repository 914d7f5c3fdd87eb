#pragma once
// The big island: a header with the page switcher (with titles when they fit) and the clear
// shelf, smaller island and settings buttons, and beneath it the current page in its large form,
// pushed in from the side the user paged toward. Files dropped on it go to the shelf. Main thread.
#include <memory>

#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// Identifiers: "island.big", "island.content" (the page area), and the open island's others.
platform::ui::View BigIslandView(std::shared_ptr<IslandController> island);

}  // namespace tolvin
