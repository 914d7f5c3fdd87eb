#pragma once
// Switching the sound output from the island: the output button of the transport row, the list
// of outputs it opens and one row of that list. Main thread.
#include <functional>
#include <memory>

#include "core/Audio/OutputDevice.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// The current output's kind on a header button that toggles the list; nothing when there are no
// outputs or the output switcher is off.
platform::ui::View OutputButton(std::shared_ptr<IslandController> island);
// The list of outputs while `showDevices` is on; a row makes its device the default output.
platform::ui::View OutputList(std::shared_ptr<IslandController> island);
platform::ui::View OutputRow(const OutputDevice& device, bool isCurrent, std::function<void()> action);

}  // namespace tolvin
