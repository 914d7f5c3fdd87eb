#pragma once
// The weather symbols ("sun.max.fill", "cloud.sun.rain.fill", ...) in their own colours: a yellow
// sun, a pale moon, a white cloud, blue drops, white flakes, a yellow bolt, grey fog. The tinted
// masks of Symbols.h stay for every other use.
#include <string_view>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Canvas.h"

namespace platform {

// False for names without a coloured form.
bool hasMulticolorSymbol(std::string_view name);
// Draws the coloured form fitted into `rect` (aspect kept). False for a name without one.
bool drawMulticolorSymbol(Canvas& canvas, std::string_view name, const Rect& rect);

}  // namespace platform
