#pragma once
// The cover tile of the lock stage's views.
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace tolvin {

// The cover tile: the image filling a rounded rectangle, or the empty-cover placeholder.
platform::ui::View LockCoverArt(platform::ImageRef art, double radius);

}  // namespace tolvin
