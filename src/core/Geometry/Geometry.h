#pragma once
// The core uses the platform's geometry types; rectangles handed between the
// core and the window system are y-up (see platform/foundation/Geometry.h).

#include "platform/foundation/Geometry.h"

namespace tolvin {

using platform::AffineTransform;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::yDownFromYUp;
using platform::yUpFromYDown;

}  // namespace tolvin
