#pragma once
// The island's content for the modes other views draw. The surface draws the closed, live and
// HUD content itself; a peek, the open island and the big island show what is installed here
// (nothing while a slot is empty: the surface's outline alone).
#include <functional>
#include <memory>

#include "core/Island/PeekQueue.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

struct IslandContentSlots {
    // A peek's content, below and beside the notch; updates in place when one peek replaces another.
    std::function<platform::ui::View(const std::shared_ptr<IslandController>&, const Peek&)> peek;
    // The open island (header, pages); it reads the page from the controller.
    std::function<platform::ui::View(const std::shared_ptr<IslandController>&)> open;
    // The big island, the same way.
    std::function<platform::ui::View(const std::shared_ptr<IslandController>&)> big;
};

}  // namespace tolvin
