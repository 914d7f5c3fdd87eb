#pragma once
// The lyrics stage's saved frame as text: "{{x, y}, {w, h}}" in the window layer's global points
// (origin bottom left). Written and read only here. A reading gives none for anything else: text
// that is not exactly that shape, numbers that are not finite or lie beyond any screen, or a
// size whose width or height is not above 0.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"

namespace tolvin::LyricsStageFrame {

// Coordinates and sizes beyond this many points are no frame anyone saved.
inline constexpr double limit = 1e6;

std::string string(const platform::Rect& frame);
std::optional<platform::Rect> parse(std::string_view text);

}  // namespace tolvin::LyricsStageFrame
