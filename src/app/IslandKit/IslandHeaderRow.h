#pragma once
// Small building blocks of the open and big island: the header row that keeps the space under
// the notch empty, the icon button on a capsule used in it, and the shrink-and-dim press feedback
// of nearly every small island button. Main thread.
#include <functional>
#include <string>

#include "core/Island/Notch.h"
#include "platform/ui/Kit.h"
#include "platform/ui/View.h"

namespace tolvin {

// Press feedback: 0.88 and 0.7 opacity while held, springing both ways.
platform::ui::ButtonStyle PressableStyle();

// Leading content left of the notch, trailing right of it, each in a slot as wide as the body
// beside the notch; the row is max(34, notch height) + 4 high.
platform::ui::View IslandHeaderRow(const NotchSpec& notch, double width, platform::ui::View leading,
                                   platform::ui::View trailing);
// The width of each slot beside the notch (0 when the notch is wider than the body).
double islandHeaderSide(const NotchSpec& notch, double width);

// An icon on a capsule that lights up while `isOn`; `help` is its tooltip and accessibility label.
platform::ui::View HeaderButton(std::string systemName, std::string help, bool isOn, std::function<void()> action);

}  // namespace tolvin
