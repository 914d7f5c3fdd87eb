#pragma once
// Views of what a CoverPresenter holds: HeldCover stacks the outgoing art under the current
// art and fades the current art in with the presenter's reveal, leaving the drawing of each
// art to the caller; HeldCoverArt is the ready-made rounded tile (real art, a tone tile, or
// the empty placeholder). Each is a component of its own that redraws as the presenter changes and
// as its reveal moves, with nothing for the caller to drive. Main thread.
#include <functional>

#include "app/Lock/CoverPresenter.h"
#include "platform/ui/View.h"

namespace tolvin {

platform::ui::View HeldCover(const CoverPresenter& cover, const std::function<platform::ui::View(const LockArt&)>& content);
platform::ui::View HeldCoverArt(const CoverPresenter& cover, double radius);

// A palette colour at full opacity, for the tiles and backdrops drawn from a cover's palette.
inline platform::Color opaque(const PaletteColor& c) { return platform::Color(c.r, c.g, c.b, 1); }

}  // namespace tolvin
