#pragma once
// Small indicator views: an indeterminate progress spinner, and symbols in their own colours.
#include <string>

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {

// An indeterminate progress spinner `size` points across: an open ring turning once a second
// while it is on screen (standing still under reduce motion). Reads as "Loading".
View ProgressSpinner(double size = 16, Color color = Color::white().opacity(0.7));

// A symbol in its own colours where it has them (the weather symbols), `pointSize` square;
// else the tinted symbol.
View MulticolorSymbol(std::string name, double pointSize);

}  // namespace platform::ui
