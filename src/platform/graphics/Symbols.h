#pragma once
// Symbol images by name ("play.fill", "music.note", ...), drawn from the Adwaita
// symbolic icon theme through librsvg or from our own vector shapes. They are
// alpha masks tinted like text. An unknown name gives no symbol, so the caller
// can take its fallback.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"

namespace platform {

bool hasSymbol(std::string_view name);
std::vector<std::string> symbolNames();

// The freedesktop icon a symbol is drawn from ("forward.fill": "media-seek-forward"); absent for
// a symbol we draw ourselves or an unknown name.
std::optional<std::string> symbolIconName(std::string_view name);

// Size in points a symbol takes beside text of this font (square-ish, about the
// font's cap height plus a little, wider for wide symbols).
std::optional<Size> symbolSize(std::string_view name, const Font& font);

// Alpha mask of the symbol at `pointSize` x `pointSize` points and `scale` pixels a point;
// black with alpha; nullptr for an unknown name. Cached per name/size/scale.
ImageRef symbolMask(std::string_view name, double pointSize, double scale = 1);

// Draws the symbol fitted into `rect` (aspect kept), tinted with `paint`. False for an unknown name.
bool drawSymbol(Canvas& canvas, std::string_view name, const Rect& rect, const Paint& paint);

}  // namespace platform
