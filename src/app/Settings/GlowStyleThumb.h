#pragma once
// A still picture of one glow style for the style picker: the two glow colours on a dark screen
// with a small notch at the top, light added where it overlaps. No animation and no cache; it is
// drawn again whenever the picker is built.
#include "core/Glow/GlowSettings.h"
#include "core/Lock/PaletteColor.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/View.h"

namespace tolvin {

// Draws the picture into a canvas of `size` points, its rectangle at the origin.
void drawGlowStyleThumb(platform::Canvas& canvas, platform::Size size, GlowStyle style, const PaletteColor& first,
                        const PaletteColor& second);

// The picture as a view of no fixed size (the picker gives it its frame), hidden from assistive
// tools, with the style's title as its tooltip.
platform::ui::View GlowStyleThumb(GlowStyle style, const PaletteColor& first, const PaletteColor& second);

}  // namespace tolvin
