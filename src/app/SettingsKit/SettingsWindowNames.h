#pragma once
// The names the settings window's sources use unqualified (one place, as the sources share a
// unity batch).
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Text.h"
#include "platform/ui/View.h"

namespace tolvin {
namespace ui = platform::ui;
using namespace platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::kInfinity;
using platform::RoundedCornerStyle;
using platform::TextAlignment;
using platform::TruncationMode;
}  // namespace tolvin
